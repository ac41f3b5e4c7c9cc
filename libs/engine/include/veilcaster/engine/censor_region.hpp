#pragma once

namespace veilcaster::engine {

// A rectangle normalised to the output frame: x and w as fractions of its width, y and h of
// its height.
struct CensorRegion {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;

  friend bool operator==(const CensorRegion&, const CensorRegion&) = default;
};

}  // namespace veilcaster::engine
