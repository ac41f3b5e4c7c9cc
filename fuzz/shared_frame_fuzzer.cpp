// The shared frame section: any local process can write it, so every byte is outside input.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  // One zeroed section for all runs; each run writes its bytes from the start and clears them
  // again, so no run sees another's.
  static const auto section_memory = [] {
    auto* raw = static_cast<std::byte*>(std::aligned_alloc(64, vcam::kSectionSize));
    std::memset(raw, 0, vcam::kSectionSize);
    return std::unique_ptr<std::byte, decltype(&std::free)>(raw, &std::free);
  }();
  const std::span<std::byte> section(section_memory.get(), vcam::kSectionSize);
  const std::size_t used = std::min(size, section.size());
  std::memcpy(section.data(), data, used);

  std::vector<std::uint8_t> scratch;
  if (auto frame = vcam::read_latest_frame(section, scratch, 1'000'000)) {
    if (frame->width == 0 || frame->width > 3840 || frame->height == 0 || frame->height > 2160 || frame->width % 2 ||
        frame->height % 2)
      fuzz::broken("a frame size outside the accepted range");
    if (scratch.size() != vcam::nv12_length(frame->width, frame->height)) fuzz::broken("wrong frame length");
  }
  (void)vcam::writer_age_ms(section, 1'000'000);
  (void)vcam::writer_stopped(section, 1'000'000);
  vcam::init_shared_header(section);
  (void)vcam::read_latest_frame(section, scratch, 1'000'000);

  std::memset(section.data(), 0, std::max<std::size_t>(used, vcam::kHeaderSize));
  return 0;
}
