#pragma once
// The six NV12 video modes both cameras offer, in the order they are offered; entry 0 is the
// mode a new stream starts in. Platform-free: the camera library and the program's PipeWire
// camera list the same modes.

#include <array>
#include <cstdint>

namespace veilcaster::camera {

struct VideoMode {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t frames_per_second;
  friend bool operator==(const VideoMode&, const VideoMode&) = default;
};

inline constexpr std::array<VideoMode, 6> kVideoModes = {{
    {1920, 1080, 30},
    {1920, 1080, 60},
    {1280, 720, 30},
    {1280, 720, 60},
    {2560, 1440, 30},
    {3840, 2160, 30},
}};

}  // namespace veilcaster::camera
