// A slider dragged with the X server's own pointer (XTest): the press on the track sets the
// value, every move with the button held changes it, and the release ends the drag.
#include <cmath>

#include "view/sliders.hpp"
#include "window/window_fixture.hpp"
#include "x11/x_test_client.hpp"

namespace veilcaster::view {
namespace {

using fakes::process_until;

class SliderDragTest : public window_testing::MainWindowFixture {
 protected:
  // The screen point at `fraction` of the track's width, on its middle line.
  QPoint on_track(QQuickItem& track, double fraction) const {
    return track.mapToGlobal(QPointF(track.width() * fraction, track.height() / 2)).toPoint();
  }
  void move_to(const QPoint& at) {
    x_.move_pointer(static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()));
  }
  bool threshold_near(float expected) const {
    return std::abs(view_->live_settings().threshold - expected) < 0.7f / 100;  // within a pixel or two
  }
  static float threshold_at(double fraction) {
    return static_cast<float>(std::clamp(fraction, 0.0, 1.0)) * 0.7f + 0.15f;
  }

  testing_x11::XTestClient x_;
};

TEST_F(SliderDragTest, EveryMoveWithTheButtonHeldChangesTheValueUntilRelease) {
  ASSERT_TRUE(x_.ok());
  open();
  QQuickItem* track = item("slider-Threshold");
  ASSERT_NE(track, nullptr);
  scroll_into_view(*track);
  ASSERT_TRUE(process_until([&] { return track->width() > 100; }));

  move_to(on_track(*track, 0.25));
  x_.button(1, true);
  x_.sync();
  ASSERT_TRUE(process_until([&] { return view_->dragged_slider() == SliderKind::Threshold; }));
  EXPECT_TRUE(threshold_near(threshold_at(0.25))) << view_->live_settings().threshold;

  // Off the track's end and back: every move counts, clamped to the track.
  for (const double fraction : {0.5, 0.8, 1.6, 0.1}) {
    const std::size_t saved = fakes_.journal->saved.size();
    move_to(on_track(*track, fraction));
    EXPECT_TRUE(process_until([&] {
      return fakes_.journal->saved.size() > saved && threshold_near(threshold_at(fraction));
    })) << fraction
        << " gave " << view_->live_settings().threshold;
  }
  // Below the track, far out of the panel: the drag still follows the pointer's x.
  move_to(on_track(*track, 0.6) + QPoint(0, 200));
  EXPECT_TRUE(process_until([&] { return threshold_near(threshold_at(0.6)); })) << view_->live_settings().threshold;

  x_.button(1, false);
  x_.sync();
  ASSERT_TRUE(process_until([&] { return !view_->dragged_slider().has_value(); }));
  const float released_at = view_->live_settings().threshold;
  const std::size_t saved = fakes_.journal->saved.size();
  move_to(on_track(*track, 0.9));
  process_until([] { return false; }, 200);
  EXPECT_EQ(view_->live_settings().threshold, released_at);
  EXPECT_EQ(fakes_.journal->saved.size(), saved);
}

}  // namespace
}  // namespace veilcaster::view
