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
    colour = textureLod(sampler2D(frame, linear_sampler), p / fsz, 0.0).rgb;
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
    vec3 c = tap4(frame, linear_sampler, p, step_px * 0.25, vec2(textureSize(frame, 0)));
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
// Each invocation shades a block of 4 x 2 pixels; a workgroup covers 32 x 16 pixels.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1) uniform texture2D small;
layout(set = 0, binding = 2) uniform texture2D img;
layout(set = 0, binding = 3) uniform sampler linear_sampler;
layout(set = 0, binding = 4, std140) uniform CP {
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
  float _pad;
  vec4 rects[64];
} cp;
layout(set = 0, binding = 5, std430) buffer Nv12 { uint nv12[]; };
layout(set = 0, binding = 6, std430) buffer Preview { uint preview[]; };

// The rectangles that can touch this workgroup's pixels, one bit each, in list order.
// Rectangles elsewhere have a mask of 0 here and would only cost time.
shared uint touching[2];

float rect_mask(vec2 p, vec4 r) {
  vec2 o = r.xy * cp.out_size;
  vec2 s = r.zw * cp.out_size;
  vec2 c = o + s * 0.5;
  float m = min(s.x, s.y);
  float radius = 0.25 * m;
  float feather = max(0.08 * m, 2.0);
  vec2 q = abs(p - c) - (s * 0.5 - radius);
  float dist = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - radius;
  return 1.0 - smoothstep(-feather, 0.0, dist);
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
  if (cp.style == 2u) return cp.color.rgb;
  if (cp.style == 3u) {
    if (index < 0) return image_in(p, vec2(0.0), cp.out_size);
    vec4 r = cp.rects[index];
    return image_in(p, r.xy * cp.out_size, r.zw * cp.out_size);
  }
  if (cp.style == 1u) {
    vec2 cell = (floor(p / cp.pixel_block) + 0.5) * cp.pixel_block;
    return textureLod(sampler2D(small, linear_sampler), cell / cp.out_size, 0.0).rgb;
  }
  return textureLod(sampler2D(small, linear_sampler), p / cp.out_size, 0.0).rgb;
}

vec3 shade(uint x, uint y) {
  if (cp.blackout != 0u) return vec3(0.0);
  vec3 c = texelFetch(frame, ivec2(x, y), 0).rgb;
  vec2 p = vec2(x, y) + 0.5;
  float m = cp.full != 0u ? 1.0 : 0.0;
  int index = -1;
  if (cp.full == 0u) {
    for (uint word = 0u; word < 2u && m < 1.0; ++word) {
      uint bits = touching[word];
      while (bits != 0u && m < 1.0) {
        int bit = findLSB(bits);
        bits &= bits - 1u;
        int i = int(word) * 32 + bit;
        float mi = rect_mask(p, cp.rects[i]);
        if (mi > m) {
          m = mi;
          index = i;
        }
      }
    }
  }
  if (m <= 0.0) return c;
  return mix(c, censor_color(p, index), m);
}

void main() {
  uint w = uint(cp.out_size.x);
  uint h = uint(cp.out_size.y);

  if (gl_LocalInvocationIndex < 2u) touching[gl_LocalInvocationIndex] = 0u;
  barrier();
  uint i = gl_LocalInvocationIndex;
  if (cp.full == 0u && cp.blackout == 0u && i < cp.rect_count) {
    // Pixel centres of this workgroup, with one pixel of margin.
    vec2 lo = vec2(gl_WorkGroupID.xy * uvec2(32u, 16u)) - 0.5;
    vec2 hi = lo + vec2(33.0, 17.0);
    vec4 r = cp.rects[i];
    vec2 o = r.xy * cp.out_size;
    vec2 e = o + r.zw * cp.out_size;
    if (o.x < hi.x && e.x > lo.x && o.y < hi.y && e.y > lo.y) atomicOr(touching[i / 32u], 1u << (i % 32u));
  }
  barrier();

  uint bx = gl_GlobalInvocationID.x;
  uint by = gl_GlobalInvocationID.y;
  if (4u * bx >= w || 2u * by >= h) return;

  vec3 colour[8];
  for (uint dy = 0u; dy < 2u; ++dy) {
    uint word = 0u;
    for (uint dx = 0u; dx < 4u; ++dx) {
      vec3 c = clamp(shade(4u * bx + dx, 2u * by + dy), 0.0, 1.0);
      colour[dy * 4u + dx] = c;
      word |= byte_of(luma(c)) << (8u * dx);
    }
    nv12[((2u * by + dy) * w + 4u * bx) / 4u] = word;
  }

  uint chroma = 0u;
  for (uint k = 0u; k < 2u; ++k) {
    vec3 c = (colour[2u * k] + colour[2u * k + 1u] + colour[4u + 2u * k] + colour[5u + 2u * k]) * 0.25;
    float y = luma(c);
    float cb = (c.b - y) / 1.8556 + 0.5;
    float cr = (c.r - y) / 1.5748 + 0.5;
    chroma |= (byte_of(cb) << (16u * k)) | (byte_of(cr) << (16u * k + 8u));
    if (cp.preview_full == 0u) preview[by * (w / 2u) + 2u * bx + k] = pack_bgra(c);
  }
  nv12[(w * h + by * w + 4u * bx) / 4u] = chroma;

  if (cp.preview_full != 0u) {
    for (uint j = 0u; j < 8u; ++j) {
      preview[(2u * by + j / 4u) * w + 4u * bx + j % 4u] = pack_bgra(colour[j]);
    }
  }
}
