/*
 * Turns Vulkan result codes into readable text and wraps that text, after a caller's prefix, in a
 * core::Error. Codes outside the list still produce a message, built from their number.
 */
#include "gpu/vk_error.hpp"

#include <fmt/format.h>

namespace veilcaster::media::gpu {

std::string vk_result_text(VkResult result) {
  switch (result) {
// The # operator turns the case label itself into the returned string, so name and value cannot
// drift apart. VK_EVENT_SET is not listed and comes out as "VkResult 3".
#define VC_VK_CASE(code) \
  case code: return #code;
    VC_VK_CASE(VK_SUCCESS)
    VC_VK_CASE(VK_NOT_READY)
    VC_VK_CASE(VK_TIMEOUT)
    VC_VK_CASE(VK_INCOMPLETE)
    VC_VK_CASE(VK_ERROR_OUT_OF_HOST_MEMORY)
    VC_VK_CASE(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    VC_VK_CASE(VK_ERROR_INITIALIZATION_FAILED)
    VC_VK_CASE(VK_ERROR_DEVICE_LOST)
    VC_VK_CASE(VK_ERROR_MEMORY_MAP_FAILED)
    VC_VK_CASE(VK_ERROR_LAYER_NOT_PRESENT)
    VC_VK_CASE(VK_ERROR_EXTENSION_NOT_PRESENT)
    VC_VK_CASE(VK_ERROR_FEATURE_NOT_PRESENT)
    VC_VK_CASE(VK_ERROR_INCOMPATIBLE_DRIVER)
    VC_VK_CASE(VK_ERROR_TOO_MANY_OBJECTS)
    VC_VK_CASE(VK_ERROR_FORMAT_NOT_SUPPORTED)
    VC_VK_CASE(VK_ERROR_FRAGMENTED_POOL)
    VC_VK_CASE(VK_ERROR_OUT_OF_POOL_MEMORY)
    VC_VK_CASE(VK_ERROR_UNKNOWN)
#undef VC_VK_CASE
    default: return fmt::format("VkResult {}", static_cast<int>(result));
  }
}

core::Error vk_error(std::string_view what, VkResult result) {
  return core::Error(fmt::format("{}: {}", what, vk_result_text(result)));
}

}  // namespace veilcaster::media::gpu
