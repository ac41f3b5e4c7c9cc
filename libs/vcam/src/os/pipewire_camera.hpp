#pragma once
// Linux only: one started PipeWire camera (the node and its stream) and the probe that tells
// whether a PipeWire server answers.

#include <chrono>
#include <memory>
#include <string>

#include "veilcaster/core/error.hpp"
#include "veilcaster/vcam/camera_backend.hpp"

namespace veilcaster::vcam {

// Connects to the user's PipeWire server and waits for it to answer one round trip, at most
// `timeout`. The error carries the reason (no server, no answer).
core::Status probe_pipewire_server(std::chrono::milliseconds timeout);

// Creates the shared section named `section_name` and connects to the server; the node appears
// when the camera is started and goes when it is removed or destroyed.
core::Result<std::unique_ptr<CameraObject>> create_pipewire_camera(const std::string& section_name,
                                                                   const std::string& node_name,
                                                                   const std::string& description);

}  // namespace veilcaster::vcam
