#pragma once
// Everything the user can pick as a video source: displays, application windows, cameras and
// the test pattern, in that order.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "veilcaster/core/error.hpp"
#include "veilcaster/media/camera.hpp"
#include "veilcaster/media/screen_capture.hpp"
#include "veilcaster/media/source_entry.hpp"

namespace veilcaster::media {

struct SourceListing {
  // The screen library, or why there is none (then neither displays nor windows are listed).
  core::Result<std::shared_ptr<ScreenLibrary>> screen = core::fail("keine Bildschirmbibliothek");
  std::shared_ptr<CameraDriver> cameras;
  std::uint32_t own_pid = 0;  // windows of this process are left out
};

// Never fails: a kind of source that cannot be listed is left out after a warning. Texts are in
// the current UI language. Blocks until the camera query (on a short thread of its own) is done.
std::vector<SourceEntry> list_sources();
std::vector<SourceEntry> list_sources(const SourceListing& listing);

}  // namespace veilcaster::media
