#pragma once
// The conversion behind image_to_tensor with its thread start made replaceable, so tests can
// refuse threads the way an exhausted system does.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace veilcaster::detect {

// Starts `work` on a new thread, or returns none when no thread can be started.
using ThreadStarter = std::function<std::optional<std::jthread>(std::function<void()> work)>;

std::optional<std::jthread> start_system_thread(std::function<void()> work);

// Replaces the contents of `tensor`. A chunk whose thread cannot start is converted on the
// calling thread.
void convert_pixels(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    std::size_t workers, const ThreadStarter& start_thread, std::vector<float>& tensor);

}  // namespace veilcaster::detect
