#pragma once
// Parameter records of the kernels, byte for byte as the kernels' std140 uniform blocks.

#include <cstddef>
#include <cstdint>

namespace veilcaster::media::gpu {

struct Vec2 {
  float x = 0.0F;
  float y = 0.0F;
};
struct Vec4 {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;
  float w = 0.0F;
};

struct Fit {
  Vec2 out_size;
  Vec2 origin;
  Vec2 size;
  Vec2 pad;
};
static_assert(sizeof(Fit) == 32 && offsetof(Fit, origin) == 8 && offsetof(Fit, size) == 16);

struct DetectParams {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  float scale = 0.0F;
  float pad = 0.0F;
  Vec2 origin;
  Vec2 pad2;
};
static_assert(sizeof(DetectParams) == 32 && offsetof(DetectParams, scale) == 8 && offsetof(DetectParams, origin) == 16);

// ClassifyParams {size, count}, LinesParams {width, count}, SigParams {count} and TextParams
// {w, h, scale} are all 16 bytes of four 32-bit fields.
struct Params4 {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint32_t d = 0;
};
static_assert(sizeof(Params4) == 16);

struct TextParams {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  float scale = 0.0F;
  std::uint32_t pad = 0;
};
static_assert(sizeof(TextParams) == 16 && offsetof(TextParams, scale) == 8);

struct BlurParams {
  Vec2 dir;
  float sigma = 2.5F;
  std::int32_t radius = 6;
};
static_assert(sizeof(BlurParams) == 16 && offsetof(BlurParams, sigma) == 8 && offsetof(BlurParams, radius) == 12);

struct CompositeRecord {
  Vec2 out_size;
  std::uint32_t rect_count = 0;
  std::uint32_t style = 0;
  std::uint32_t full = 0;
  std::uint32_t blackout = 0;
  float pixel_block = 0.0F;
  std::uint32_t has_image = 0;
  Vec4 color;
  Vec2 image_size;
  std::uint32_t preview_full = 0;
  std::uint32_t tile_count = 0;  // tiles the tiles pass shades; the picture pass leaves them
  Vec4 rects[64];
};
static_assert(sizeof(CompositeRecord) == 1088);
static_assert(offsetof(CompositeRecord, rect_count) == 8 && offsetof(CompositeRecord, pixel_block) == 24 &&
              offsetof(CompositeRecord, color) == 32 && offsetof(CompositeRecord, image_size) == 48 &&
              offsetof(CompositeRecord, preview_full) == 56 && offsetof(CompositeRecord, rects) == 64);

}  // namespace veilcaster::media::gpu
