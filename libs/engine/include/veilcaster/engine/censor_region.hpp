#pragma once
// Censor rectangles travel from the checks through the engine into the compositor as one type:
// normalised to the output frame, x and w as fractions of its width, y and h of its height.

#include "veilcaster/media/gpu/censor_rects.hpp"

namespace veilcaster::engine {

using media::gpu::CensorRegion;

}  // namespace veilcaster::engine
