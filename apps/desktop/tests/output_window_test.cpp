/*
 * Drives the output window through the main view: toggling, closing by the user, a failed opening,
 * redraws and opening at start. Two pieces of state are followed throughout. The shared
 * preview_full flag drops as soon as the window closes, while output_window_open stays true until
 * a periodic block or another toggle makes the view forget the window. Closed windows are deleted
 * later by the event loop, so tests hold them in a QPointer and process events before they expect
 * them to be gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include "view/tick_rules.hpp"
#include "view_fixture.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::view {
namespace {

using namespace veilcaster::view::fakes;

// The output windows on the display, open or not yet deleted.
std::vector<QWindow*> output_windows() {
  std::vector<QWindow*> found;
  // Searches the top-level windows of the whole application, not those of one view, so a window
  // left open by something else would be counted too. The title has to match exactly.
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible() && window->title() == "Veilcaster Output") found.push_back(window);
  }
  return found;
}

class OutputWindowTest : public ViewTest {
 protected:
  // Runs ticks up to and including the next periodic block.
  static void run_until_periodic(MainView& view) {
    while (!runs_periodic_block(next_tick(view.tick_count()))) view.run_tick();
    // The loop looks one tick ahead and stops before the periodic one, so this last call is the
    // tick that runs the block.
    view.run_tick();
  }
};

TEST_F(OutputWindowTest, ToggleOpensAndClosesTheWindowWithTheFullPreviewFlag) {
  auto view = make_view();
  int redraws = 0;
  QObject::connect(view.get(), &MainView::changed, [&] { ++redraws; });

  view->toggle_output_window();
  ASSERT_TRUE(view->output_window_open());
  EXPECT_TRUE(view->shared().preview_full.load());
  EXPECT_EQ(redraws, 1);  // the button shows the new state
  // A QPointer turns null when the window is deleted, which the end of the test waits for. A raw
  // pointer would dangle there.
  const QPointer<QQuickWindow> window = view->output_window()->window;
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(1280, 720));
  EXPECT_EQ(window->minimumSize(), QSize(320, 180));
  EXPECT_EQ(output_windows().size(), 1u);
  // Its preview is live with a source, without regions, in projector mode.
  const auto* preview = view->output_window()->preview.data();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->projector());
  EXPECT_EQ(preview->state(), PreviewState::Live);
  EXPECT_TRUE(preview->has_source());
  EXPECT_FALSE(preview->show_detections());

  view->toggle_output_window();
  EXPECT_FALSE(view->output_window_open());
  EXPECT_FALSE(view->shared().preview_full.load());
  EXPECT_EQ(redraws, 2);
  // Closing and deleting are separate steps: the view has already let go of the window, but the
  // object disappears only while events are processed.
  EXPECT_TRUE(process_until([&] { return window.isNull(); }));
  EXPECT_TRUE(output_windows().empty());
}

TEST_F(OutputWindowTest, ShowsTheNewestPictureOnBlack) {
  auto view = make_view();
  view->toggle_output_window();
  QQuickWindow& window = *view->output_window()->window;
  // A red picture of 16:9 in a window made wider: black bars left and right.
  window.resize(1600, 720);
  media::PreviewImage picture{std::vector<std::uint8_t>(std::size_t{4} * 64 * 36, 0), 64, 36};
  // Pixels are stored as blue, green, red, alpha, so setting bytes 2 and 3 of each group of four
  // gives opaque red.
  for (std::size_t i = 0; i < picture.bgra.size(); i += 4) picture.bgra[i + 2] = picture.bgra[i + 3] = 0xFF;
  view->shared().preview.with(
      [&](auto& newest) { newest = *media::Frame::nv12(4, 2, std::vector<std::uint8_t>(12, 0), std::move(picture)); });
  // The stored frame is not drawn by itself; this calls the engine's wake-up, which asks the
  // previews to redraw.
  fakes_.engine->notify()();
  QImage shot;
  // Drawing needs events to be processed, so the window is grabbed again until the middle is red.
  // The null check comes first because a failed grab has no pixels to read. The result is ignored,
  // as the checks below report a timeout in more detail.
  process_until([&] {
    shot = window.grabWindow();
    return !shot.isNull() && shot.pixel(800, 360) == qRgb(255, 0, 0);
  });
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixel(800, 360), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(40, 360), qRgb(0, 0, 0));
}

TEST_F(OutputWindowTest, EveryResolutionOpensAt1280By720) {
  projector::OutputWindowOpener opener;
  for (const auto resolution :
       {core::Resolution::P720, core::Resolution::P1080, core::Resolution::P1440, core::Resolution::P2160}) {
    EXPECT_EQ(projector::output_window_size(resolution), QSize(1280, 720));
    auto shared = std::make_shared<engine::SharedState>();
    auto opened = opener.open(shared, resolution);
    ASSERT_TRUE(opened) << opened.error().full();
    EXPECT_EQ(opened->window->size(), QSize(1280, 720));
    EXPECT_FLOAT_EQ(opened->preview->aspect(), 16.0F / 9.0F);
    // Each window is closed before the next resolution opens another, so they do not pile up on
    // the display.
    opened->window->close();
  }
}

TEST_F(OutputWindowTest, ClosedByTheUserIsForgottenAtTheNextPeriodicBlock) {
  auto view = make_view();
  view->toggle_output_window();
  ASSERT_TRUE(view->output_window_open());
  // Closes the window directly and not through the view, which therefore still holds its record of
  // it.
  view->output_window()->window->close();  // as the window's close button does
  EXPECT_FALSE(view->shared().preview_full.load());  // at once
  EXPECT_TRUE(view->output_window_open());            // stale until the periodic block
  run_until_periodic(*view);
  EXPECT_FALSE(view->output_window_open());

  // The next toggle opens a new one.
  process_until([] { return output_windows().empty(); });
  // This opens a window because the periodic block has cleared the record. Without that block the
  // same call would merely forget the closed one, as the next test shows.
  view->toggle_output_window();
  EXPECT_TRUE(view->shared().preview_full.load());
  EXPECT_EQ(output_windows().size(), 1u);
}

TEST_F(OutputWindowTest, ToggleAfterTheUserClosedOnlyForgets) {
  auto view = make_view();
  view->toggle_output_window();
  view->output_window()->window->close();
  // Waits for the closed window to leave the display. The toggle below relies on the view still
  // remembering it; had a periodic block run by then, the toggle would open a new window.
  ASSERT_TRUE(process_until([] { return output_windows().empty(); }));
  view->toggle_output_window();
  EXPECT_FALSE(view->output_window_open());
  EXPECT_FALSE(view->shared().preview_full.load());
  EXPECT_TRUE(output_windows().empty());
}

TEST_F(OutputWindowTest, FailedOpeningIsLoggedAndLeavesEverythingClosed) {
  auto deps = fakes_.deps();
  bool flag_while_opening = false;
  // The replacement opener must be in place before the view is built from deps. It notes the flag
  // at the moment of the call, since afterwards the failure has already reset it.
  deps.open_output_window = [&](std::shared_ptr<engine::SharedState> shared,
                                core::Resolution) -> core::Result<projector::OutputWindow> {
    flag_while_opening = shared->preview_full.load();
    // The context is put in front of the message, which gives the "Fenster: kein Bildschirm" that
    // the log line repeats after its own prefix.
    return core::fail(core::Error("kein Bildschirm").context("Fenster"));
  };
  MainView view(window_, deps);
  core::CapturedLog log;
  view.toggle_output_window();
  EXPECT_TRUE(flag_while_opening);  // set before the window opens
  EXPECT_FALSE(view.shared().preview_full.load());
  EXPECT_FALSE(view.output_window_open());
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Ausgabefenster: Fenster: kein Bildschirm"), 1u);
}

TEST_F(OutputWindowTest, EngineWakeUpRedrawsBothPreviewsWhileTheWindowExists) {
  auto view = make_view();
  view->toggle_output_window();
  const QPointer<preview::Preview> output = view->output_window()->preview;
  const auto main_before = view->preview()->redraws();
  const auto output_before = output->redraws();
  fakes_.engine->notify()();
  // The wake-up queues the redraw instead of drawing at once, so the counters move only when
  // events are processed.
  QCoreApplication::processEvents();
  EXPECT_EQ(view->preview()->redraws(), main_before + 1);
  EXPECT_EQ(output->redraws(), output_before + 1);

  // Once the user closed it, its preview is gone and skipped, the main one still draws.
  view->output_window()->window->close();
  // The preview is gone right after close, with no events processed in between. The wake-up that
  // follows must therefore check for it before redrawing.
  EXPECT_TRUE(output.isNull());
  fakes_.engine->notify()();
  QCoreApplication::processEvents();
  EXPECT_EQ(view->preview()->redraws(), main_before + 2);
}

TEST_F(OutputWindowTest, OpensOnceAboutOneSecondAfterStartWhenAsked) {
  auto deps = fakes_.deps();
  deps.open_output_at_start = true;
  // Started before the view is built, so the measured time cannot come out shorter than the view's
  // own wait.
  QElapsedTimer since_start;
  since_start.start();
  MainView view(window_, deps);
  ASSERT_TRUE(process_until([&] { return view.output_window_open(); }, 3000));
  // The lower bound sits slightly under a second to allow for timer inaccuracy, the upper one
  // leaves room for a slow machine.
  EXPECT_GE(since_start.elapsed(), 950);
  EXPECT_LT(since_start.elapsed(), 2500);
  EXPECT_TRUE(view.shared().preview_full.load());

  // Closing it does not bring it back.
  view.output_window()->window->close();
  // Gives ticks time to run, so the view forgets the closed window and would have the chance to
  // open it again if the start request were still pending.
  process_until([&] { return !view.output_window_open(); }, 600);
  EXPECT_FALSE(view.output_window_open());
  EXPECT_TRUE(output_windows().empty());
}

TEST_F(OutputWindowTest, NotAskedNoWindowOpens) {
  auto view = make_view();
  // The condition is never true, so this waits the full 1200 ms, past the second after which a
  // requested window would open.
  process_until([] { return false; }, 1200);
  EXPECT_FALSE(view->output_window_open());
  EXPECT_TRUE(output_windows().empty());
}

}  // namespace
}  // namespace veilcaster::view
