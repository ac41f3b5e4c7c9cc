#pragma once
// Hiding a window from screen capture and recordings. Where the window system cannot do it
// (X11 has no such property), the call fails with a reason and the window stays capturable.

#include <memory>

#include "veilcaster/core/error.hpp"

class QWindow;

namespace veilcaster::view {

class CaptureExclusion {
 public:
  virtual ~CaptureExclusion() = default;
  // `excluded` true: keep the window out of captures; false: let captures show it again.
  virtual core::Status set_excluded(QWindow& window, bool excluded) = 0;
};

// This platform's implementation.
std::shared_ptr<CaptureExclusion> platform_capture_exclusion();

}  // namespace veilcaster::view
