// Plays the program: opens the camera's frame section (never creates it) and publishes into it.
//   camera_frame_writer frame <width> <height> <seed>   publishes the test pattern with the real writer
//   camera_frame_writer size <width> <height>           announces a new frame of that size without
//                                                       checking it, as a hostile process could
// Exit code 0 on success.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "test_pattern.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

using namespace veilcaster;

namespace {

void announce_size(std::span<std::byte> section, std::uint32_t width, std::uint32_t height) {
  auto* header = reinterpret_cast<vcam::SharedFrameHeader*>(section.data());
  std::atomic_ref<std::uint32_t>(header->frame_width).store(width, std::memory_order_relaxed);
  std::atomic_ref<std::uint32_t>(header->frame_height).store(height, std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t>(header->writer_time_ms).store(vcam::unix_millis(), std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t> sequence(header->sequence);
  sequence.store((sequence.load() & ~std::uint64_t{1}) + 2, std::memory_order_release);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: camera_frame_writer frame|size <width> <height> [seed]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));

  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Global\\VeilcasterCameraFrames");
  if (mapping == nullptr) {
    std::fprintf(stderr, "no section: %lu\n", GetLastError());
    return 3;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, vcam::kSectionSize);
  if (view == nullptr) return 4;
  const std::span<std::byte> section(static_cast<std::byte*>(view), vcam::kSectionSize);

  int result = 0;
  if (mode == "frame" && argc == 5) {
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const auto picture = camera::test::test_pattern(width, height, seed);
    if (!vcam::write_shared_frame(section, width, height, picture, vcam::unix_millis())) result = 5;
  } else if (mode == "size") {
    announce_size(section, width, height);
  } else {
    result = 2;
  }
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return result;
}
