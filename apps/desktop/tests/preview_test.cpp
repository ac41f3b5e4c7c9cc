#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <cstdint>
#include <limits>

#include "preview/picture_cache.hpp"
#include "preview/preview.hpp"
#include "veilcaster/core/language.hpp"

namespace veilcaster::preview {
namespace {

// An output frame of 4 x 2 pixels whose preview is one BGRA colour, or has `bytes` bytes.
media::FramePtr frame_with_preview(std::uint32_t bgra, std::optional<std::size_t> bytes = std::nullopt,
                                   std::uint32_t width = 4, std::uint32_t height = 2) {
  media::PreviewImage picture{{}, width, height};
  const std::size_t size = bytes.value_or(std::size_t{4} * width * height);
  for (std::size_t i = 0; i < size; ++i) picture.bgra.push_back(static_cast<std::uint8_t>(bgra >> (8 * (i % 4))));
  return *media::Frame::nv12(4, 2, std::vector<std::uint8_t>(12, 0), std::move(picture));
}

media::FramePtr frame_without_preview() { return *media::Frame::nv12(4, 2, std::vector<std::uint8_t>(12, 0)); }

QRgb first_pixel(const std::optional<QImage>& image) { return image->pixel(0, 0); }

TEST(PreviewLayout, ContentFollowsStateSourceFrameAndMode) {
  using enum PreviewState;
  using enum PreviewContent;
  struct Case {
    PreviewState state;
    bool has_source;
    bool frame;
    bool projector;
    PreviewContent content;
  };
  const Case cases[] = {
      // Without a source the preview is live whatever it was told: the panel asks for a
      // source in the main window, the output window stays black.
      {Paused, false, false, false, NothingToStream},
      {Off, false, false, false, NothingToStream},
      {Off, false, false, true, Black},
      // A source but no frame yet.
      {Live, true, false, false, NothingToStream},
      {Live, true, false, true, Black},
      {Live, true, true, false, Picture},
      {Live, true, true, true, Picture},
      {Paused, true, true, false, PreviewPaused},
      {Off, true, true, false, PreviewOff},
  };
  for (const auto& c : cases) {
    const auto effective = effective_state(c.state, c.has_source);
    EXPECT_EQ(preview_content(effective, c.frame && c.has_source, c.projector), c.content)
        << static_cast<int>(c.state) << " source " << c.has_source << " frame " << c.frame;
  }
}

TEST(PreviewLayout, BoxFitsTheViewportAtTheAspect) {
  struct Case {
    QSizeF viewport;
    QSizeF box;
  };
  const Case cases[] = {
      {{0, 0}, {1, 1}},            // before the first paint
      {{1600, 450}, {800, 450}},   // wider than 16:9: as high as the viewport
      {{800, 900}, {800, 450}},    // narrower: as wide as the viewport
      {{1600, 900}, {1600, 900}},  // exactly the aspect
      {{0.5, 300}, {1, 1}},        // a sliver still gets a pixel each way
  };
  for (const auto& c : cases) {
    const QSizeF box = picture_box_size(c.viewport, 16.0F / 9.0F);
    EXPECT_NEAR(box.width(), c.box.width(), 0.01) << c.viewport.width() << "x" << c.viewport.height();
    EXPECT_NEAR(box.height(), c.box.height(), 0.01) << c.viewport.width() << "x" << c.viewport.height();
  }
}

TEST(PreviewLayout, RegionsAndPicturesMapIntoTheBox) {
  EXPECT_EQ(region_rect({0.25F, 0.5F, 0.5F, 0.25F}, {800, 400}), QRectF(200, 200, 400, 100));
  // A picture of another aspect is contained and centred; an empty one takes no room.
  EXPECT_EQ(contain_rect(QRectF(0, 0, 800, 450), QSizeF(400, 400)), QRectF(175, 0, 450, 450));
  EXPECT_EQ(contain_rect(QRectF(10, 0, 800, 450), QSizeF(1600, 900)), QRectF(10, 0, 800, 450));
  EXPECT_TRUE(contain_rect(QRectF(0, 0, 800, 450), QSizeF(0, 0)).isEmpty());
}

TEST(PreviewLayout, PanelsInTheCurrentLanguage) {
  core::init_language(core::Language::German);
  const auto paused = panel_text(PreviewContent::PreviewPaused);
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->title, "Vorschau pausiert");
  EXPECT_EQ(paused->icon, "eye-off");
  EXPECT_EQ(paused->text_max_width, 420);
  core::init_language(core::Language::English);
  const auto nothing = panel_text(PreviewContent::NothingToStream);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->title, "Nothing to stream yet");
  EXPECT_EQ(nothing->icon, "video");
  EXPECT_EQ(nothing->horizontal_padding, 0);
  EXPECT_EQ(panel_text(PreviewContent::PreviewOff)->title, "Preview off");
  EXPECT_FALSE(panel_text(PreviewContent::Picture));
  EXPECT_FALSE(panel_text(PreviewContent::Black));
}

TEST(PictureCache, KeyedByTheFrameNotByItsBufferAddress) {
  PictureCache cache;
  auto red = frame_with_preview(0xFFFF0000);
  const auto first = cache.picture_for(red);
  ASSERT_TRUE(first);
  EXPECT_EQ(first_pixel(first), 0xFFFF0000u);
  // The same frame again reuses the image.
  EXPECT_EQ(cache.picture_for(red)->cacheKey(), first->cacheKey());

  // The old frame goes; the next one, of the same size, is likely to get its memory.
  const auto* old_buffer = red->preview()->bgra.data();
  red.reset();
  const auto blue = frame_with_preview(0xFF0000FF);
  const auto second = cache.picture_for(blue);
  ASSERT_TRUE(second);
  EXPECT_EQ(first_pixel(second), 0xFF0000FFu) << "buffer reused: " << (old_buffer == blue->preview()->bgra.data());
}

TEST(PictureCache, UnusableBuffersGiveNoPictureAndKeepTheCache) {
  PictureCache cache;
  const auto good = frame_with_preview(0xFF00FF00);
  ASSERT_TRUE(cache.picture_for(good));
  const auto key = cache.image()->cacheKey();

  EXPECT_FALSE(cache.picture_for(frame_with_preview(0xFF000000, 4 * 4 * 2 - 1)));
  EXPECT_FALSE(cache.picture_for(frame_without_preview()));
  constexpr auto kHuge = std::numeric_limits<std::uint32_t>::max();
  EXPECT_FALSE(cache.picture_for(frame_with_preview(0, 0, kHuge, kHuge)));  // 4 x w x h overflows 64 bits
  ASSERT_TRUE(cache.image());
  EXPECT_EQ(cache.image()->cacheKey(), key);

  // No pixels and no bytes still make an (empty) image.
  const auto empty = cache.picture_for(frame_with_preview(0, 0, 0, 5));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isNull());
}

class PreviewTest : public ::testing::Test {
 protected:
  void publish(media::FramePtr frame, std::vector<engine::CensorRegion> regions = {}) {
    shared_->preview.with([&](auto& newest) { newest = std::move(frame); });
    shared_->regions.with([&](auto& last) { last = std::move(regions); });
  }

  std::shared_ptr<engine::SharedState> shared_ = std::make_shared<engine::SharedState>();
};

TEST_F(PreviewTest, LiveDrawsTheNewestFramePausedReleasesIt) {
  Preview preview(shared_, /*projector=*/false);
  preview.set_viewport(1600, 900);
  preview.update(PreviewState::Live, /*show_detections=*/true, /*has_source=*/true, 16.0F / 9.0F);
  preview.redraw();
  EXPECT_EQ(preview.content(), PreviewContent::NothingToStream);  // nothing stored yet
  EXPECT_FALSE(preview.panel().isEmpty());

  publish(frame_with_preview(0xFFFF0000), {{0.5F, 0.5F, 0.25F, 0.25F}});
  preview.redraw();
  EXPECT_EQ(preview.content(), PreviewContent::Picture);
  EXPECT_TRUE(preview.panel().isEmpty());
  EXPECT_EQ(preview.picture().pixel(0, 0), 0xFFFF0000u);
  ASSERT_EQ(preview.regions().size(), 1);
  const QRectF region = preview.regions()[0].toRectF();
  EXPECT_NEAR(region.x(), 800, 0.01);
  EXPECT_NEAR(region.y(), 450, 0.01);
  EXPECT_NEAR(region.width(), 400, 0.01);
  EXPECT_NEAR(region.height(), 225, 0.01);

  // A frame without a preview: a black box, no panel.
  publish(frame_without_preview());
  preview.redraw();
  EXPECT_EQ(preview.content(), PreviewContent::Picture);
  EXPECT_TRUE(preview.picture().isNull());
  EXPECT_TRUE(preview.panel().isEmpty());

  publish(frame_with_preview(0xFF00FF00), {{0, 0, 1, 1}});
  preview.update(PreviewState::Paused, true, true, 16.0F / 9.0F);
  preview.redraw();
  EXPECT_EQ(preview.content(), PreviewContent::PreviewPaused);
  EXPECT_TRUE(preview.picture().isNull());
  EXPECT_TRUE(preview.regions().isEmpty());

  // Without detections shown no regions are read.
  preview.update(PreviewState::Live, false, true, 16.0F / 9.0F);
  preview.redraw();
  EXPECT_EQ(preview.picture().pixel(0, 0), 0xFF00FF00u);
  EXPECT_TRUE(preview.regions().isEmpty());
}

TEST_F(PreviewTest, WithoutASourceNoFrameIsShown) {
  publish(frame_with_preview(0xFFFF0000), {{0, 0, 1, 1}});
  Preview main(shared_, /*projector=*/false);
  main.update(PreviewState::Off, true, /*has_source=*/false, 16.0F / 9.0F);
  main.redraw();
  EXPECT_EQ(main.content(), PreviewContent::NothingToStream);
  EXPECT_TRUE(main.picture().isNull());
  // Regions are read because the preview behaves as live.
  EXPECT_EQ(main.regions().size(), 1);
  EXPECT_EQ(main.box(), QSizeF(1, 1));  // not laid out yet

  Preview output(shared_, /*projector=*/true);
  output.update(PreviewState::Live, false, /*has_source=*/false, 16.0F / 9.0F);
  output.redraw();
  EXPECT_EQ(output.content(), PreviewContent::Black);
  EXPECT_TRUE(output.panel().isEmpty());
}

}  // namespace
}  // namespace veilcaster::preview
