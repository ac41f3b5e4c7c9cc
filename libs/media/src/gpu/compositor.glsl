// Compute kernels of the GPU compositor (Vulkan GLSL, compiled at run time).
// Each kernel module is the "prelude" section, a line feed and the kernel's section.
// Every kernel uses descriptor set 0 and the entry point main; the binding numbers are
// fixed, and the C++ side writes the matching descriptor set layouts and records.
//@ prelude
#version 450
#extension GL_EXT_samplerless_texture_functions : require

// BT.709 luma weights.
float luma(vec3 c) {
  return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// One channel as a byte, rounding halves up (the same on every driver).
uint byte_of(float v) {
  return uint(floor(0.5 + 255.0 * clamp(v, 0.0, 1.0)));
}

// R, G, B, 0 bytes in one word, R in the low byte.
uint pack_rgb0(vec3 c) {
  return byte_of(c.r) | (byte_of(c.g) << 8) | (byte_of(c.b) << 16);
}

// B, G, R, 255 bytes in one word, B in the low byte.
uint pack_bgra(vec3 c) {
  return byte_of(c.b) | (byte_of(c.g) << 8) | (byte_of(c.r) << 16) | (255u << 24);
}

// The average of four bilinear samples around p (pixels), offset by +-q on each axis.
vec3 tap4(texture2D t, sampler s, vec2 p, vec2 q, vec2 size) {
  vec3 sum = textureLod(sampler2D(t, s), (p + vec2(-q.x, -q.y)) / size, 0.0).rgb;
  sum += textureLod(sampler2D(t, s), (p + vec2(q.x, -q.y)) / size, 0.0).rgb;
  sum += textureLod(sampler2D(t, s), (p + vec2(-q.x, q.y)) / size, 0.0).rgb;
  sum += textureLod(sampler2D(t, s), (p + vec2(q.x, q.y)) / size, 0.0).rgb;
  return sum * 0.25;
}
//@ ingest
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D source_tex;
layout(set = 0, binding = 1, rgba8) writeonly uniform image2D staged;
layout(set = 0, binding = 2, std140) uniform Fit {
  vec2 out_size;
  vec2 origin;
  vec2 size;
  vec2 _pad;
} fit;
layout(set = 0, binding = 3) uniform sampler linear_sampler;

vec4 source_at(vec2 q) {
  vec2 uv = (q - fit.origin) / fit.size;
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return vec4(0.0, 0.0, 0.0, 1.0);
  return vec4(textureLod(sampler2D(source_tex, linear_sampler), uv, 0.0).rgb, 1.0);
}

void main() {
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  ivec2 out_size = imageSize(staged);
  if (id.x >= out_size.x || id.y >= out_size.y) return;
  vec2 p = vec2(id) + 0.5;
  vec2 ssz = vec2(textureSize(source_tex, 0));
  vec2 step_src = max(ssz / fit.size, vec2(1.0)) * 0.25;
  vec2 d = step_src / ssz * fit.size;
  vec4 c = source_at(p + vec2(-d.x, -d.y)) + source_at(p + vec2(d.x, -d.y)) +
           source_at(p + vec2(-d.x, d.y)) + source_at(p + vec2(d.x, d.y));
  imageStore(staged, id, c * 0.25);
}
//@ detect
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1, std430) buffer Output { uint words[]; } result;
layout(set = 0, binding = 2, std140) uniform DetectParams {
  uint w;
  uint h;
  float scale;
  float _pad;
  vec2 origin;
  vec2 _pad2;
} params;
layout(set = 0, binding = 3) uniform sampler linear_sampler;

void main() {
  uvec2 id = gl_GlobalInvocationID.xy;
  if (id.x >= params.w || id.y >= params.h) return;
  vec2 fsz = vec2(textureSize(frame, 0));
  vec2 p = params.origin + (vec2(id) + 0.5) * params.scale;
  vec3 colour = vec3(0.0);
  if (p.x < fsz.x && p.y < fsz.y) {
    float q = params.scale * 0.25;
    colour = tap4(frame, linear_sampler, p, vec2(q, q), fsz);
  }
  result.words[id.y * params.w + id.x] = pack_rgb0(colour);
}
//@ classify
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1, std430) buffer Output { float values[]; } result;
layout(set = 0, binding = 2, std140) uniform ClassifyParams {
  uint size;
  uint count;
  uint _a;
  uint _b;
} params;
layout(set = 0, binding = 3) uniform sampler linear_sampler;
layout(set = 0, binding = 4, std430) readonly buffer Crops { vec4 crops[]; };

void main() {
  uvec3 id = gl_GlobalInvocationID;
  if (id.x >= params.size || id.y >= params.size || id.z >= params.count) return;
  vec4 r = crops[id.z];
  float step_px = r.z / float(params.size);
  vec2 p = r.xy + (vec2(id.xy) + 0.5) * step_px;
  vec2 q = vec2(step_px * 0.25);
  vec3 colour = tap4(frame, linear_sampler, p, q, vec2(textureSize(frame, 0)));
  uint plane = params.size * params.size;
  uint base = id.z * 3u * plane + id.y * params.size + id.x;
  result.values[base] = colour.r;
  result.values[base + plane] = colour.g;
  result.values[base + 2u * plane] = colour.b;
}
//@ text
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1, std430) buffer Output { uint words[]; } result;
layout(set = 0, binding = 2, std140) uniform TextParams {
  uint w;
  uint h;
  float scale;
  uint _b;
} params;
layout(set = 0, binding = 3) uniform sampler linear_sampler;

void main() {
  uvec2 id = gl_GlobalInvocationID.xy;
  if (id.x >= params.w || id.y >= params.h) return;
  vec2 fsz = vec2(textureSize(frame, 0));
  vec2 p = (vec2(id) + 0.5) / params.scale;
  vec3 colour = vec3(0.0);
  if (p.x < fsz.x && p.y < fsz.y) {
    // Scaled down, four taps over the pixel's footprint: one tap of a sharp picture aliases
    // thin strokes, and the detector then splits a line at an underscore or a thin joint.
    // Unscaled, the four taps coincide and the frame is read as it is.
    float q = params.scale < 1.0 ? 0.25 / params.scale : 0.0;
    colour = tap4(frame, linear_sampler, p, vec2(q), fsz);
  }
  result.words[id.y * params.w + id.x] = pack_rgb0(colour);
}
//@ lines
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1, std430) buffer Output { float values[]; } result;
layout(set = 0, binding = 2, std140) uniform LinesParams {
  uint width;
  uint count;
  uint _a;
  uint _b;
} params;
layout(set = 0, binding = 3) uniform sampler linear_sampler;
layout(set = 0, binding = 4, std430) readonly buffer Lines { vec4 lines[]; };
layout(set = 0, binding = 5, std430) readonly buffer Widths { float widths[]; };

void main() {
  uvec3 id = gl_GlobalInvocationID;
  if (id.x >= params.width || id.y >= 48u || id.z >= params.count) return;
  vec4 r = lines[id.z];
  float tw = widths[id.z];
  vec3 v = vec3(0.0);
  if (float(id.x) < tw) {
    vec2 step_px = vec2(r.z / tw, r.w / 48.0);
    vec2 p = r.xy + (vec2(id.xy) + 0.5) * step_px;
    // The taps lie at least a quarter frame pixel apart, as in ingest: the recogniser reads a
    // sharp line scaled up with hard pixel steps worse (gaps read as spaces in mono text).
    vec3 c = tap4(frame, linear_sampler, p, max(step_px, vec2(1.0)) * 0.25, vec2(textureSize(frame, 0)));
    v = (c.bgr - 0.5) / 0.5;
  }
  uint plane = 48u * params.width;
  uint base = id.z * 3u * plane + id.y * params.width + id.x;
  result.values[base] = v.x;
  result.values[base + plane] = v.y;
  result.values[base + 2u * plane] = v.z;
}
//@ sig
layout(local_size_x = 32, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1, std430) buffer Output { float values[]; } result;
layout(set = 0, binding = 2, std140) uniform SigParams {
  uint count;
  uint _a;
  uint _b;
  uint _c;
} params;
layout(set = 0, binding = 4, std430) readonly buffer Lines { vec4 lines[]; };

void main() {
  uvec3 id = gl_GlobalInvocationID;
  if (id.x >= 32u || id.y >= 8u || id.z >= params.count) return;
  ivec2 last = textureSize(frame, 0) - 1;
  vec4 r = lines[id.z];
  ivec2 origin = ivec2(floor(r.xy));
  vec2 step_px = r.zw / vec2(32.0, 8.0);
  vec2 p = (vec2(id.xy) + 0.5) * step_px;
  vec2 q = step_px * 0.25;
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    vec2 o = vec2((i & 1) != 0 ? q.x : -q.x, (i & 2) != 0 ? q.y : -q.y);
    ivec2 at = clamp(origin + ivec2(floor(p + o)), ivec2(0), last);
    sum += texelFetch(frame, at, 0).rgb;
  }
  result.values[id.z * 256u + id.y * 32u + id.x] = luma(sum * 0.25);
}
//@ downsample
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D source_tex;
layout(set = 0, binding = 1, rgba16f) writeonly uniform image2D destination;
layout(set = 0, binding = 3) uniform sampler linear_sampler;

void main() {
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  ivec2 dsz = imageSize(destination);
  if (id.x >= dsz.x || id.y >= dsz.y) return;
  vec2 ssz = vec2(textureSize(source_tex, 0));
  vec2 block = ssz / vec2(dsz);
  vec2 base = vec2(id) * block;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      vec2 at = base + (vec2(i, j) + 0.5) * block / 4.0;
      sum += textureLod(sampler2D(source_tex, linear_sampler), at / ssz, 0.0);
    }
  }
  imageStore(destination, id, sum / 16.0);
}
//@ blur
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D source_tex;
layout(set = 0, binding = 1, rgba16f) writeonly uniform image2D destination;
layout(set = 0, binding = 2, std140) uniform BlurParams {
  vec2 dir;
  float sigma;
  int radius;
} params;

void main() {
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(source_tex, 0);
  if (id.x >= size.x || id.y >= size.y) return;
  vec4 sum = vec4(0.0);
  float weights = 0.0;
  for (int i = -params.radius; i <= params.radius; ++i) {
    float weight = exp(-float(i * i) / (2.0 * params.sigma * params.sigma));
    ivec2 at = clamp(id + ivec2(params.dir * float(i)), ivec2(0), size - 1);
    sum += texelFetch(source_tex, at, 0) * weight;
    weights += weight;
  }
  imageStore(destination, id, sum / weights);
}
//@ composite
// The passes, fixed per pipeline by PASS:
//   0 the picture with nothing censored, 3 the whole frame covered, 4 black: each invocation
//     converts 16 x 2 pixels and writes whole 16-byte groups (the output width is a multiple
//     of 16);
//   1 every block of 4 x 2 pixels shaded with the regions, a workgroup covering 32 x 16 pixels;
//   2 as 1, but only the 32 x 16 pixel tiles listed in `tiles`, one workgroup per tile.
// CPU devices run every lane through both sides of a branch, so the censor work sits in its
// own pass over the tiles that the regions touch, drawn over pass 0's picture.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1) uniform texture2D small;
layout(set = 0, binding = 2) uniform texture2D img;
layout(set = 0, binding = 3) uniform sampler linear_sampler;
// A storage buffer, not a uniform block: lavapipe compiles a variant of a kernel for the values
// of the uniforms its loops and branches read, and keeps every variant, so per-frame counts
// in a uniform block would make it compile and keep a kernel per frame.
layout(set = 0, binding = 4, std140) readonly buffer CP {
  vec2 out_size;
  uint rect_count;
  uint style;
  uint full;
  uint blackout;
  float pixel_block;
  uint has_image;
  vec4 color;
  vec2 image_size;
  uint preview_full;
  uint tile_count;
  vec4 rects[64];
} cp;
layout(set = 0, binding = 5, std430) buffer Nv12 { uint nv12[]; };
layout(set = 0, binding = 6, std430) buffer Preview { uint preview[]; };
// The same two buffers seen as 16-byte groups, for pass 0's stores.
layout(set = 0, binding = 5, std430) buffer Nv12Groups { uvec4 nv12_groups[]; };
layout(set = 0, binding = 6, std430) buffer PreviewGroups { uvec4 preview_groups[]; };
// Pass 2's tiles, cp.tile_count of them: x: tile x in the low 16 bits, tile y in the high 16
// bits; y and z: the rectangles that reach the tile, one bit each (y: 0 to 31, z: 32 to 63); w
// unused. After them, one bit per tile of the frame (row by row, 32 to a word): set for the
// tiles listed, which pass 0 leaves to pass 2.
layout(set = 0, binding = 7, std430) readonly buffer Tiles { uvec4 tiles[]; };

// The censor style, fixed per pipeline. CPU devices run both sides of every branch under a
// lane mask, texture samples included; with the style a constant, the other styles' code is
// gone. It has the value of cp.style (styles above 3 draw like style 0).
layout(constant_id = 0) const uint STYLE = 0u;
layout(constant_id = 1) const uint PASS = 1u;

// The rectangles whose box holds a pixel centre of this invocation's 4 x 2 block, one bit
// each (x: 0 to 31, y: 32 to 63), in list order. Rectangles elsewhere have a mask of 0 here
// and would only cost time. Culling per invocation needs no workgroup barrier, which is
// costly on CPU devices.
uvec2 touching;

// A rounded, feathered rectangle in output pixels.
struct Shape {
  vec2 centre;
  vec2 inner;  // half the size, less the corner radius
  float radius;
  float feather;
};

Shape shape_of(vec4 r) {
  vec2 s = r.zw * cp.out_size;
  float m = min(s.x, s.y);
  Shape g;
  g.centre = r.xy * cp.out_size + s * 0.5;
  g.radius = 0.25 * m;
  g.inner = s * 0.5 - g.radius;
  g.feather = max(0.08 * m, 2.0);
  return g;
}

// 1 from `feather` pixels inside the edge inwards, falling smoothly to 0 at the edge, 0 outside.
float shape_mask(vec2 p, Shape g) {
  vec2 q = abs(p - g.centre) - g.inner;
  float dist = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - g.radius;
  return 1.0 - smoothstep(-g.feather, 0.0, dist);
}

vec3 image_in(vec2 p, vec2 o, vec2 s) {
  vec3 bg = cp.color.rgb;
  if (cp.has_image == 0u) return bg;
  float f = min(s.x / cp.image_size.x, s.y / cp.image_size.y) * 0.8;
  vec2 isz = cp.image_size * f;
  vec2 uv = (p - (o + (s - isz) * 0.5)) / isz;
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return bg;
  vec4 c = textureLod(sampler2D(img, linear_sampler), uv, 0.0);
  return mix(bg, c.rgb, c.a);
}

vec3 censor_color(vec2 p, int index) {
  if (STYLE == 2u) return cp.color.rgb;
  if (STYLE == 3u) {
    if (index < 0) return image_in(p, vec2(0.0), cp.out_size);
    vec4 r = cp.rects[index];
    return image_in(p, r.xy * cp.out_size, r.zw * cp.out_size);
  }
  if (STYLE == 1u) {
    vec2 cell = (floor(p / cp.pixel_block) + 0.5) * cp.pixel_block;
    return textureLod(sampler2D(small, linear_sampler), cell / cp.out_size, 0.0).rgb;
  }
  return textureLod(sampler2D(small, linear_sampler), p / cp.out_size, 0.0).rgb;
}

uint luma_word(vec3 c0, vec3 c1, vec3 c2, vec3 c3) {
  return byte_of(luma(c0)) | (byte_of(luma(c1)) << 8) | (byte_of(luma(c2)) << 16) | (byte_of(luma(c3)) << 24);
}

// Cb in the low byte, Cr in the next (BT.709, full range).
uint chroma_bytes(vec3 c) {
  float y = luma(c);
  return byte_of((c.b - y) / 1.8556 + 0.5) | (byte_of((c.r - y) / 1.5748 + 0.5) << 8);
}

// Pass 0: four 4 x 2 blocks side by side, each giving one luma word per row, one chroma word
// and two half-size preview pixels.
struct Converted {
  uint top;
  uint bottom;
  uint chroma;
  uint half0;
  uint half1;
};

// A pixel of the picture passes, clamped.
vec3 texel(uint x, uint y) {
  if (PASS == 4u) return vec3(0.0);
  if (PASS == 3u) return clamp(censor_color(vec2(x, y) + 0.5, -1), 0.0, 1.0);
  return clamp(texelFetch(frame, ivec2(x, y), 0).rgb, 0.0, 1.0);
}

Converted convert_block(uint x0, uint y0) {
  vec3 a0 = texel(x0, y0), a1 = texel(x0 + 1u, y0), a2 = texel(x0 + 2u, y0), a3 = texel(x0 + 3u, y0);
  vec3 b0 = texel(x0, y0 + 1u), b1 = texel(x0 + 1u, y0 + 1u), b2 = texel(x0 + 2u, y0 + 1u),
       b3 = texel(x0 + 3u, y0 + 1u);
  vec3 k0 = (a0 + a1 + b0 + b1) * 0.25;
  vec3 k1 = (a2 + a3 + b2 + b3) * 0.25;
  Converted c;
  c.top = luma_word(a0, a1, a2, a3);
  c.bottom = luma_word(b0, b1, b2, b3);
  c.chroma = chroma_bytes(k0) | (chroma_bytes(k1) << 16);
  c.half0 = pack_bgra(k0);
  c.half1 = pack_bgra(k1);
  return c;
}

// Whether pass 2 shades the tile of pixel (x, y) after pass 0: it writes every pixel of it.
bool shaded_by_tiles(uint x, uint y, uint w) {
  if (PASS != 0u || cp.tile_count == 0u) return false;
  uint t = (y / 16u) * ((w + 31u) / 32u) + x / 32u;
  uint word = t / 32u;
  return ((tiles[cp.tile_count + word / 4u][word % 4u] >> (t % 32u)) & 1u) != 0u;
}

void picture_pass() {
  uint w = uint(cp.out_size.x);
  uint h = uint(cp.out_size.y);
  uint x0 = 16u * gl_GlobalInvocationID.x;
  uint y0 = 2u * gl_GlobalInvocationID.y;
  if (x0 >= w || y0 >= h || shaded_by_tiles(x0, y0, w)) return;
  Converted q0 = convert_block(x0, y0);
  Converted q1 = convert_block(x0 + 4u, y0);
  Converted q2 = convert_block(x0 + 8u, y0);
  Converted q3 = convert_block(x0 + 12u, y0);
  uint row = (y0 * w + x0) / 16u;
  nv12_groups[row] = uvec4(q0.top, q1.top, q2.top, q3.top);
  nv12_groups[row + w / 16u] = uvec4(q0.bottom, q1.bottom, q2.bottom, q3.bottom);
  nv12_groups[(w * h + gl_GlobalInvocationID.y * w + x0) / 16u] = uvec4(q0.chroma, q1.chroma, q2.chroma, q3.chroma);
  if (cp.preview_full != 0u) {
    for (uint dy = 0u; dy < 2u; ++dy) {
      uint at = ((y0 + dy) * w + x0) / 4u;
      for (uint g = 0u; g < 4u; ++g) {
        uint x = x0 + 4u * g;
        preview_groups[at + g] = uvec4(pack_bgra(texel(x, y0 + dy)), pack_bgra(texel(x + 1u, y0 + dy)),
                                       pack_bgra(texel(x + 2u, y0 + dy)), pack_bgra(texel(x + 3u, y0 + dy)));
      }
    }
  } else {
    uint at = (gl_GlobalInvocationID.y * (w / 2u) + x0 / 2u) / 4u;
    preview_groups[at] = uvec4(q0.half0, q0.half1, q1.half0, q1.half1);
    preview_groups[at + 1u] = uvec4(q2.half0, q2.half1, q3.half0, q3.half1);
  }
}

// The 4 x 2 block this invocation shades in passes 1 and 2.
uvec2 block_id() {
  if (PASS == 2u) {
    uint tile = tiles[gl_WorkGroupID.x].x;
    return uvec2(tile & 0xFFFFu, tile >> 16) * 8u + gl_LocalInvocationID.xy;
  }
  return gl_GlobalInvocationID.xy;
}

void main() {
  if (PASS == 0u || PASS >= 3u) {
    picture_pass();
    return;
  }
  uint w = uint(cp.out_size.x);
  uint h = uint(cp.out_size.y);
  uvec2 block = block_id();
  uint bx = block.x;
  uint by = block.y;
  if (4u * bx >= w || 2u * by >= h) return;
  uint x0 = 4u * bx;
  uint y0 = 2u * by;

  touching = uvec2(0u);
  if (cp.full == 0u && cp.blackout == 0u) {
    // Pixel centres of this block, with a margin.
    // Only the rectangles that reach the tile can reach the block (every rectangle in pass 1).
    vec2 lo = vec2(x0, y0) - 0.5;
    vec2 hi = lo + vec2(5.0, 3.0);
    uint n = min(cp.rect_count, 64u);
    uvec2 left = PASS == 2u ? tiles[gl_WorkGroupID.x].yz
                            : uvec2(n >= 32u ? 0xFFFFFFFFu : (1u << n) - 1u,
                                    n >= 64u ? 0xFFFFFFFFu : (n > 32u ? (1u << (n - 32u)) - 1u : 0u));
    while (left != uvec2(0u)) {
      uint i = left.x != 0u ? uint(findLSB(left.x)) : 32u + uint(findLSB(left.y));
      if (left.x != 0u) left.x &= left.x - 1u; else left.y &= left.y - 1u;
      vec4 r = cp.rects[i];
      vec2 o = r.xy * cp.out_size;
      vec2 e = o + r.zw * cp.out_size;
      if (o.x < hi.x && e.x > lo.x && o.y < hi.y && e.y > lo.y) {
        if (i < 32u) touching.x |= 1u << i; else touching.y |= 1u << (i - 32u);
      }
    }
  }

  // The eight pixels: row 0 a0..a3, row 1 b0..b3. Each keeps its strongest mask and the
  // rectangle it came from; on a tie the earlier rectangle. The loop runs once per block, so
  // each rectangle's shape is worked out once for all eight pixels.
#define PIXEL(n, dx, dy)                                                      \
  vec2 p##n = vec2(x0 + dx, y0 + dy) + 0.5;                                   \
  vec3 n = texelFetch(frame, ivec2(x0 + dx, y0 + dy), 0).rgb;                 \
  float m##n = cp.full != 0u ? 1.0 : 0.0;                                     \
  int k##n = -1;
#define STRONGER(n)                 \
  {                                 \
    float mi = shape_mask(p##n, g); \
    if (mi > m##n) {                \
      m##n = mi;                    \
      k##n = i;                     \
    }                               \
  }
#define CENSORED(n) \
  n = cp.blackout != 0u ? vec3(0.0) : clamp(m##n > 0.0 ? mix(n, censor_color(p##n, k##n), m##n) : n, 0.0, 1.0);
  PIXEL(a0, 0u, 0u) PIXEL(a1, 1u, 0u) PIXEL(a2, 2u, 0u) PIXEL(a3, 3u, 0u)
  PIXEL(b0, 0u, 1u) PIXEL(b1, 1u, 1u) PIXEL(b2, 2u, 1u) PIXEL(b3, 3u, 1u)
  uvec2 bits = touching;
  while (bits != uvec2(0u)) {
    int i = bits.x != 0u ? findLSB(bits.x) : 32 + findLSB(bits.y);
    if (bits.x != 0u) bits.x &= bits.x - 1u; else bits.y &= bits.y - 1u;
    Shape g = shape_of(cp.rects[i]);
    STRONGER(a0) STRONGER(a1) STRONGER(a2) STRONGER(a3)
    STRONGER(b0) STRONGER(b1) STRONGER(b2) STRONGER(b3)
  }
  CENSORED(a0) CENSORED(a1) CENSORED(a2) CENSORED(a3)
  CENSORED(b0) CENSORED(b1) CENSORED(b2) CENSORED(b3)

  nv12[(y0 * w + x0) / 4u] = luma_word(a0, a1, a2, a3);
  nv12[((y0 + 1u) * w + x0) / 4u] = luma_word(b0, b1, b2, b3);

  // Chroma and the half-size preview from each 2 x 2 block's average.
  vec3 k0 = (a0 + a1 + b0 + b1) * 0.25;
  vec3 k1 = (a2 + a3 + b2 + b3) * 0.25;
  nv12[(w * h + by * w + x0) / 4u] = chroma_bytes(k0) | (chroma_bytes(k1) << 16);

  if (cp.preview_full != 0u) {
    uint row0 = y0 * w + x0;
    uint row1 = row0 + w;
    preview[row0] = pack_bgra(a0);
    preview[row0 + 1u] = pack_bgra(a1);
    preview[row0 + 2u] = pack_bgra(a2);
    preview[row0 + 3u] = pack_bgra(a3);
    preview[row1] = pack_bgra(b0);
    preview[row1 + 1u] = pack_bgra(b1);
    preview[row1 + 2u] = pack_bgra(b2);
    preview[row1 + 3u] = pack_bgra(b3);
  } else {
    preview[by * (w / 2u) + 2u * bx] = pack_bgra(k0);
    preview[by * (w / 2u) + 2u * bx + 1u] = pack_bgra(k1);
  }
}
