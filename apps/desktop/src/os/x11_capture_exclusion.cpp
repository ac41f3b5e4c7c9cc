// X11 only: the X server offers no way to keep one window out of another client's grabs.

#include "view/capture_exclusion.hpp"

namespace veilcaster::view {
namespace {

class X11CaptureExclusion final : public CaptureExclusion {
 public:
  core::Status set_excluded(QWindow&, bool excluded) override {
    if (!excluded) return {};  // every window is capturable already
    return core::fail("unter X11 nicht unterstützt");
  }
};

}  // namespace

std::shared_ptr<CaptureExclusion> platform_capture_exclusion() { return std::make_shared<X11CaptureExclusion>(); }

}  // namespace veilcaster::view
