#pragma once
// The body-part model as the detector worker loads it.

#include <cstdint>
#include <memory>

#include "veilcaster/core/error.hpp"
#include "veilcaster/engine/detector_worker.hpp"

namespace veilcaster::engine {

// The worker's default loader: looks up the model file of the Model value and loads it for
// detector inputs of width × height; a missing file is the model-not-found error.
core::Result<std::unique_ptr<LoadedDetector>> load_body_detector(std::uint8_t model, std::uint32_t width,
                                                                 std::uint32_t height);

}  // namespace veilcaster::engine
