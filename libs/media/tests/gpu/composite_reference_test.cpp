// The whole censor road (reduction, blur, masks, styles, NV12 and preview) against a CPU
// reference of its formulas, at output widths the picture pass takes (multiples of 16) and one
// it does not, so that a faster kernel cannot change the picture unnoticed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "gpu_fixture.hpp"

namespace veilcaster::media::gpu {
namespace {

using testing::compositor;
using testing::Rgb;

using Colour = std::array<double, 3>;

// A w x h picture of RGB colours, 0 to 1.
struct Picture {
  std::uint32_t w = 0, h = 0;
  std::vector<Colour> px;
  // Signed coordinates let the filters step past the border: x = -1 reads column 0 and x = w reads
  // column w - 1. An empty picture has no valid range to clamp to.
  const Colour& at(std::int64_t x, std::int64_t y) const {
    x = std::clamp<std::int64_t>(x, 0, w - 1);
    y = std::clamp<std::int64_t>(y, 0, h - 1);
    return px[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  }
  // Bilinear filtering at normalised uv, clamped to the edge.
  Colour sample(double u, double v) const {
    // Pixel centres lie at half coordinates, hence the - 0.5: with w = 4, u = 0.5 gives x = 1.5,
    // an even mix of pixels 1 and 2. Floor rather than a cast keeps the weights right for u near
    // 0, where x is negative.
    const double x = u * w - 0.5, y = v * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    const auto ix = static_cast<std::int64_t>(x0), iy = static_cast<std::int64_t>(y0);
    Colour out{};
    for (int c = 0; c < 3; ++c) {
      const double top = at(ix, iy)[c] * (1 - fx) + at(ix + 1, iy)[c] * fx;
      const double bottom = at(ix, iy + 1)[c] * (1 - fx) + at(ix + 1, iy + 1)[c] * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }
};

// Averages 16 bilinear samples per output pixel, on a 4 x 4 grid at 1/8, 3/8, 5/8 and 7/8 of the
// source block it covers. The block size, bx by by, may be fractional, since the sizes need not
// divide evenly.
Picture downsample(const Picture& src, std::uint32_t sw, std::uint32_t sh) {
  Picture out{sw, sh, std::vector<Colour>(std::size_t{sw} * sh)};
  const double bx = double(src.w) / sw, by = double(src.h) / sh;
  for (std::uint32_t y = 0; y < sh; ++y) {
    for (std::uint32_t x = 0; x < sw; ++x) {
      Colour sum{};
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const Colour s = src.sample((x * bx + (i + 0.5) * bx / 4) / src.w, (y * by + (j + 0.5) * by / 4) / src.h);
          for (int c = 0; c < 3; ++c) sum[c] += s[c] / 16;
        }
      }
      out.px[std::size_t{y} * sw + x] = sum;
    }
  }
  return out;
}

// One pass of a 13-tap Gaussian, sigma 2.5, along (dx, dy). It reads src and writes a copy, so
// finished pixels do not feed into later ones. Dividing by the sum of the weights leaves a flat
// colour as it was, also at the border, where at() repeats the edge pixel.
Picture blur(const Picture& src, int dx, int dy) {
  Picture out = src;
  for (std::uint32_t y = 0; y < src.h; ++y) {
    for (std::uint32_t x = 0; x < src.w; ++x) {
      Colour sum{};
      double weights = 0;
      for (int i = -6; i <= 6; ++i) {
        const double weight = std::exp(-double(i * i) / (2 * 2.5 * 2.5));
        const Colour& s = src.at(std::int64_t{x} + dx * i, std::int64_t{y} + dy * i);
        for (int c = 0; c < 3; ++c) sum[c] += s[c] * weight;
        weights += weight;
      }
      for (int c = 0; c < 3; ++c) out.px[std::size_t{y} * src.w + x][c] = sum[c] / weights;
    }
  }
  return out;
}

// How strongly r covers the point (px, py): 0 on the outline and outside it, 1 from the feather
// inwards, with a smoothstep between. For 57.6 x 48 pixels the corner radius is 12 and the feather
// 3.84; a rectangle of 9.6 x 19.2 gets the minimum feather of 2.
double rect_mask(double px, double py, const CensorRegion& r, double w, double h) {
  const double ox = r.x * w, oy = r.y * h, sx = r.w * w, sy = r.h * h;
  const double m = std::min(sx, sy);
  const double radius = 0.25 * m, feather = std::max(0.08 * m, 2.0);
  const double qx = std::abs(px - (ox + sx / 2)) - (sx / 2 - radius);
  const double qy = std::abs(py - (oy + sy / 2)) - (sy / 2 - radius);
  const double dist = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
  const double t = std::clamp((dist + feather) / feather, 0.0, 1.0);
  return 1.0 - t * t * (3 - 2 * t);
}

struct Scene {
  CompositeParams params;
  // Borrowed, so the picture must outlive the scene; null makes style 3 fall back to the plain
  // colour.
  const Picture* image = nullptr;  // the overlay image of style 3
};

// The censored picture, pixel by pixel, as the composite formulas define it.
Picture censored(const Picture& frame, const Scene& scene) {
  const CompositeParams& p = scene.params;
  const double w = frame.w, h = frame.h;
  // The reduction comes from the library itself, so a wrong size in reduction_for shifts the
  // reference too; the table in the Reduction test is what pins those sizes.
  const Reduction reduction = reduction_for(frame.w, frame.h, p.strength);
  Picture small;
  if (p.style == 0 || p.style == 1) small = downsample(frame, reduction.width, reduction.height);
  if (p.style == 0) small = blur(blur(small, 1, 0), 0, 1);
  const Colour colour{p.color[0] / 255.0, p.color[1] / 255.0, p.color[2] / 255.0};
  // Fits the image into the box with its proportions kept, at 80 % of the largest size that fits,
  // centred, with the colour around it. For the 4 x 3 image over a 192 x 96 frame, f = min(48, 32)
  // * 0.8 = 25.6, so it covers 102.4 x 76.8 pixels.
  auto image_in = [&](double px, double py, double ox, double oy, double sx, double sy) {
    if (!scene.image) return colour;
    const double f = std::min(sx / scene.image->w, sy / scene.image->h) * 0.8;
    const double iw = scene.image->w * f, ih = scene.image->h * f;
    const double u = (px - (ox + (sx - iw) / 2)) / iw, v = (py - (oy + (sy - ih) / 2)) / ih;
    if (u < 0 || v < 0 || u > 1 || v > 1) return colour;
    return scene.image->sample(u, v);  // the test images are opaque
  };
  auto censor = [&](double px, double py, int index) -> Colour {
    if (p.style == 2) return colour;
    if (p.style == 3) {
      if (index < 0) return image_in(px, py, 0, 0, w, h);
      const CensorRegion& r = p.rects[static_cast<std::size_t>(index)];
      return image_in(px, py, r.x * w, r.y * h, r.w * w, r.h * h);
    }
    if (p.style == 1) {
      const double b = reduction.pixel_block;
      // Every pixel of a block takes the sample at the block's centre: with b = 16, px = 20.5
      // falls in block 1 and reads at pixel 24.
      return small.sample((std::floor(px / b) + 0.5) * b / w, (std::floor(py / b) + 0.5) * b / h);
    }
    return small.sample(px / w, py / h);
  };
  Picture out = frame;
  for (std::uint32_t y = 0; y < frame.h; ++y) {
    for (std::uint32_t x = 0; x < frame.w; ++x) {
      Colour& c = out.px[std::size_t{y} * frame.w + x];
      // Blackout comes first and overrides rectangles, style and full cover.
      if (p.blackout) {
        c = {0, 0, 0};
        continue;
      }
      const double px = x + 0.5, py = y + 0.5;
      double m = p.full ? 1 : 0;
      int index = -1;
      // The strongest mask wins, and its rectangle is the one an image is fitted to. On a tie the
      // earlier rectangle stays, because only a larger value replaces it, and the search ends once
      // a mask reaches 1.
      for (std::size_t i = 0; !p.full && i < p.rects.size() && m < 1; ++i) {
        const double mi = rect_mask(px, py, p.rects[i], w, h);
        if (mi > m) m = mi, index = static_cast<int>(i);
      }
      if (m <= 0) continue;
      const Colour k = censor(px, py, index);
      for (int ch = 0; ch < 3; ++ch) c[ch] = std::clamp(c[ch] * (1 - m) + k[ch] * m, 0.0, 1.0);
    }
  }
  return out;
}

// The returned function refers to the picture, which must stay alive as long as the function is
// used.
std::function<Rgb(std::uint32_t, std::uint32_t)> bytes_of(const Picture& picture) {
  return [&picture](std::uint32_t x, std::uint32_t y) {
    const Colour& c = picture.at(x, y);
    return Rgb{testing::byte_of(c[0]), testing::byte_of(c[1]), testing::byte_of(c[2])};
  };
}

// The half-size preview: each 2 x 2 block's average of the unrounded colours as B, G, R, 255.
std::vector<std::uint8_t> reference_half_preview(const Picture& picture) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < picture.h / 2; ++y) {
    for (std::uint32_t x = 0; x < picture.w / 2; ++x) {
      Colour sum{};
      for (int i = 0; i < 4; ++i) {
        const Colour& c = picture.at(2 * x + i % 2, 2 * y + i / 2);
        for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch] / 4;
      }
      out.insert(out.end(), {testing::byte_of(sum[2]), testing::byte_of(sum[1]), testing::byte_of(sum[0]), 255});
    }
  }
  return out;
}

Picture picture_of(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& at) {
  Picture out{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = at(x, y);
      out.px.push_back({c.r / 255.0, c.g / 255.0, c.b / 255.0});
    }
  }
  return out;
}

// Depends on x and y alone, so the frame given to the compositor and the reference picture hold
// the same pixels. The unsigned products may wrap, which is well defined.
Rgb texture(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t v = (x * 2654435761U) ^ (y * 40503U);
  return {static_cast<std::uint8_t>((x * 5 + (v & 31)) & 255), static_cast<std::uint8_t>((y * 7) ^ (v >> 11)),
          static_cast<std::uint8_t>(((x / 3 + y / 2) % 2) ? 230 : 25)};
}

TEST(CompositeReference, EveryStyleMatchesTheFormulasWithinOneStep) {
  // A 4 x 3 image with hard edges, so that its filtering shows.
  OverlayImage overlay{4, 3, {}};
  for (std::uint32_t i = 0; i < 12; ++i) {
    overlay.rgba.insert(overlay.rgba.end(), {static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(255 - i * 20),
                                             static_cast<std::uint8_t>(i % 2 ? 255 : 0), 255});
  }
  Picture overlay_picture{4, 3, {}};
  for (std::uint32_t i = 0; i < 12; ++i) {
    overlay_picture.px.push_back(
        {overlay.rgba[4 * i] / 255.0, overlay.rgba[4 * i + 1] / 255.0, overlay.rgba[4 * i + 2] / 255.0});
  }
  // The first two overlap, the other two stand alone.
  const std::vector<CensorRegion> regions = {
      {0.1F, 0.15F, 0.3F, 0.5F}, {0.3F, 0.3F, 0.4F, 0.45F}, {0.72F, 0.05F, 0.2F, 0.9F}, {0.0F, 0.8F, 0.05F, 0.2F}};
  struct Case {
    std::uint32_t w, h;
    std::uint8_t style;
    float strength;
    bool full;
    bool with_image;
  };
  const Case cases[] = {
      {192, 96, 0, 0.5F, false, false},  // blur
      {192, 96, 1, 0.3F, false, false},  // pixelate
      {192, 96, 2, 0.5F, false, false},  // colour
      {192, 96, 3, 0.5F, false, true},   // image in each rectangle
      {192, 96, 3, 0.5F, true, true},    // image over the whole frame
      {196, 98, 0, 0.8F, false, false},  // a width the picture pass does not take
      {196, 98, 1, 0.0F, true, false},  {64, 32, 0, 1.0F, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " style " << int(c.style) << " full " << c.full);
    const auto frame = testing::rgba_frame(c.w, c.h, texture);
    auto staged = testing::ingest_same_size(frame);
    ASSERT_TRUE(staged);
    Scene scene;
    scene.params.style = c.style;
    scene.params.strength = c.strength;
    scene.params.full = c.full;
    scene.params.color = {200, 40, 90};
    // censored() fits the image to each listed rectangle separately, whereas the compositor draws
    // overlapping ones as one. Merging first gives both the same three rectangles, the joined one
    // at (0.1, 0.15) and 0.6 x 0.6 in size.
    scene.params.rects = c.style == 3 ? merge_overlapping_rects(regions) : regions;
    if (c.with_image) scene.image = &overlay_picture;
    ASSERT_TRUE(compositor().set_overlay_image(c.with_image ? std::optional(overlay) : std::nullopt).has_value());
    compositor().set_want_preview(true);
    compositor().set_preview_full(false);
    auto out = compositor().composite(*staged, scene.params);
    // Removed before the result is checked, so a failed composite does not leave the image set for
    // the tests that follow.
    ASSERT_TRUE(compositor().set_overlay_image(std::nullopt).has_value());
    ASSERT_TRUE(out.has_value()) << out.error().message();
    ASSERT_TRUE((*out)->preview());

    const Picture want = censored(picture_of(c.w, c.h, texture), scene);
    // The NV12 reference starts from colours rounded to bytes, the preview reference from the
    // unrounded ones; both allow a difference of 1 per byte.
    const auto nv12 = testing::reference_nv12(c.w, c.h, bytes_of(want));
    EXPECT_EQ(testing::differences((*out)->data(), nv12, 1), std::vector<std::size_t>{});
    EXPECT_EQ(testing::differences((*out)->preview()->bgra, reference_half_preview(want), 1),
              std::vector<std::size_t>{});
  }
}

// The full-size preview is each censored pixel in B, G, R, 255.
TEST(CompositeReference, FullSizePreviewIsTheCensoredPicture) {
  // 192 is a multiple of 16, 196 is not.
  for (std::uint32_t w : {192U, 196U}) {
    SCOPED_TRACE(w);
    auto staged = testing::ingest_same_size(testing::rgba_frame(w, 64, texture));
    ASSERT_TRUE(staged);
    Scene scene;
    scene.params.style = 2;
    scene.params.color = {10, 250, 130};
    scene.params.rects = {{0.2F, 0.2F, 0.5F, 0.6F}};
    compositor().set_want_preview(true);
    compositor().set_preview_full(true);
    auto out = compositor().composite(*staged, scene.params);
    // Switched back before the ASSERT, which would end the test with the setting still on.
    compositor().set_preview_full(false);
    ASSERT_TRUE(out.has_value() && (*out)->preview());
    const Picture want = censored(picture_of(w, 64, texture), scene);
    std::vector<std::uint8_t> bgra;
    for (const Colour& c : want.px) {
      bgra.insert(bgra.end(), {testing::byte_of(c[2]), testing::byte_of(c[1]), testing::byte_of(c[0]), 255});
    }
    EXPECT_EQ(testing::differences((*out)->preview()->bgra, bgra, 1), std::vector<std::size_t>{});
  }
}

}  // namespace
}  // namespace veilcaster::media::gpu
