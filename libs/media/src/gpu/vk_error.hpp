#pragma once
// Vulkan result codes as the error texts of this component.

#include <string>

#include <vulkan/vulkan.h>

#include "veilcaster/core/error.hpp"

namespace veilcaster::media::gpu {

// The result code's name, e.g. "VK_ERROR_DEVICE_LOST".
std::string vk_result_text(VkResult result);

// "<what>: <code name>".
core::Error vk_error(std::string_view what, VkResult result);

}  // namespace veilcaster::media::gpu
