// The picture both cameras serve, read from a section in memory: black until a live writer
// publishes, the newest frame scaled to the stream's size, black again once the writer stops.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "veilcaster/camera/nv12.hpp"
#include "veilcaster/camera/picture_source.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::camera {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A section-sized buffer, 8-byte aligned as a mapping is.
struct Section {
  std::vector<std::uint64_t> words = std::vector<std::uint64_t>(vcam::kSectionSize / 8);
  std::span<std::byte> bytes() { return std::as_writable_bytes(std::span(words)); }
};

Bytes flat(std::uint32_t w, std::uint32_t h, std::uint8_t luma) {
  Bytes p(nv12_size(w, h), 128);
  std::fill_n(p.begin(), std::size_t{w} * h, luma);
  return p;
}

Bytes black(std::uint32_t w, std::uint32_t h) { return flat(w, h, 0); }

TEST(PictureSource, WithoutSectionEveryPictureIsBlack) {
  PictureSource source({}, 4, 2);
  EXPECT_EQ(source.update(1'000), black(4, 2));
}

TEST(PictureSource, InitialisesTheSectionAndRecordsTheStreamSize) {
  Section section;
  PictureSource source(section.bytes(), 1280, 720);
  const auto& header = *reinterpret_cast<const vcam::SharedFrameHeader*>(section.words.data());
  EXPECT_EQ(header.magic, vcam::kSharedFrameMagic);
  EXPECT_EQ(header.requested_width, 1280u);
  EXPECT_EQ(header.requested_height, 720u);
  EXPECT_EQ(source.update(1'000), black(1280, 720)) << "no frame written yet";
}

TEST(PictureSource, ServesTheNewestFrameScaledUntilTheWriterStops) {
  Section section;
  PictureSource source(section.bytes(), 4, 2);
  ASSERT_TRUE(vcam::write_shared_frame(section.bytes(), 8, 4, flat(8, 4, 200), 10'000));

  struct Case {
    std::uint64_t now_ms;
    std::uint8_t luma;
    const char* what;
  };
  for (const Case& c : {Case{10'000, 200, "fresh frame, downscaled"},
                        Case{10'000 + vcam::kWriterTimeoutMs - 1, 200, "just before the writer counts as stopped"},
                        Case{10'000 + vcam::kWriterTimeoutMs, 0, "writer stopped: black"}}) {
    EXPECT_EQ(source.update(c.now_ms), flat(4, 2, c.luma)) << c.what;
  }

  // A writer that comes back is served again, at the stream's size.
  ASSERT_TRUE(vcam::write_shared_frame(section.bytes(), 2, 2, flat(2, 2, 90), 20'000));
  EXPECT_EQ(source.update(20'001), flat(4, 2, 90));
}

TEST(PictureSource, AFrameOfABadSizeKeepsThePreviousPicture) {
  Section section;
  PictureSource source(section.bytes(), 4, 2);
  ASSERT_TRUE(vcam::write_shared_frame(section.bytes(), 4, 2, flat(4, 2, 60), 5'000));
  ASSERT_EQ(source.update(5'000), flat(4, 2, 60));
  // An odd size written by a foreign process is refused by the reader.
  auto* header = reinterpret_cast<vcam::SharedFrameHeader*>(section.words.data());
  ASSERT_TRUE(vcam::write_shared_frame(section.bytes(), 4, 2, flat(4, 2, 70), 5'100));
  header->frame_width = 3;
  EXPECT_EQ(source.update(5'100), flat(4, 2, 60));
}

}  // namespace
}  // namespace veilcaster::camera
