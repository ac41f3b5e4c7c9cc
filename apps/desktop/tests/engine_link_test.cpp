// The main view on the real engine thread, built from pieces that fail or take their time.
#include <gtest/gtest.h>

#include <QWindow>
#include <atomic>
#include <chrono>
#include <thread>

#include "view_fixture.hpp"

namespace veilcaster::view {
namespace {

using namespace std::chrono_literals;
using namespace veilcaster::view::fakes;

// Engine pieces whose compositor cannot be made: the engine records the error and ends.
engine::EngineDeps failing_deps(std::chrono::milliseconds delay, std::shared_ptr<std::atomic<bool>> finished) {
  engine::EngineDeps deps;
  deps.make_compositor = [delay, finished]() -> core::Result<std::unique_ptr<media::gpu::Compositor>> {
    std::this_thread::sleep_for(delay);
    finished->store(true);
    return core::fail("kein Grafikgerät");
  };
  return deps;
}

MainViewDeps with_real_engine(Fakes& fakes, engine::EngineDeps engine_deps) {
  auto deps = fakes.deps();
  deps.start_engine = [engine_deps](core::Settings settings, engine::NotifyUi notify) {
    return link_engine(engine::EngineHandle::start(std::move(settings), std::move(notify), engine_deps));
  };
  return deps;
}

TEST(MainViewOnTheEngine, AfterTheEngineEndedTheTickAndTheSettingsKeepWorking) {
  QWindow window;
  Fakes fakes;
  fakes.stored.stream_delay_ms = 2000;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  MainView view(window, with_real_engine(fakes, failing_deps(0ms, finished)));

  // The engine released its end of the wake-up channel: the notify task has ended.
  ASSERT_TRUE(process_until([&] { return !view.engine_notify_running(); }));

  // Commands to the ended engine are dropped; the view's own state still changes.
  view.handle_actions(
      {hotkeys::HotkeyAction::Blackout, hotkeys::HotkeyAction::Dump, hotkeys::HotkeyAction::Protection});
  EXPECT_TRUE(view.blackout_active());
  EXPECT_TRUE(view.status().delay_live);
  EXPECT_FALSE(view.live_settings().protection_enabled);
  EXPECT_FALSE(fakes.journal->saved.back().protection_enabled);

  // The periodic block still copies the status, which now carries the engine's start error.
  const auto ticks = view.tick_count();
  ASSERT_TRUE(process_until([&] { return view.tick_count() >= ticks + 16; }));
  ASSERT_TRUE(view.status().capture_error.has_value());
  EXPECT_NE(view.status().capture_error->find("kein Grafikgerät"), std::string::npos);
}

TEST(MainViewOnTheEngine, ReleasingTheViewWaitsForABusyEngine) {
  QWindow window;
  Fakes fakes;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  {
    MainView view(window, with_real_engine(fakes, failing_deps(400ms, finished)));
    EXPECT_FALSE(finished->load());
  }
  EXPECT_TRUE(finished->load());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

}  // namespace
}  // namespace veilcaster::view
