/*
 * Captures a monitor or a window into a sink from a detached thread that runs until its stop flag
 * is set. A monitor is first tried through change-driven duplication when an opener is given; if
 * that does not start, the thread that polls single images takes over with the same sink and stop
 * flag. Windows are always polled. The starter checks that a polled target exists, so a missing
 * one fails the start, while a target lost later is reported through the shared CaptureTrouble.
 */
#include "veilcaster/media/screen_capture.hpp"

#include <cstring>
#include <utility>

#include "open_handover.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/media/pacing.hpp"

namespace veilcaster::media {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kScreen = "veilcaster_media::portable::capture::screen";
constexpr std::string_view kDuplication = "veilcaster_media::portable::capture::dxgi";
// How long single images must keep failing before the capture reports its trouble: one failed
// image while a window is resized or moved is no reason to alarm the user.
constexpr core::Duration kTroubleAfter = std::chrono::seconds(1);

// Failures are logged on the first one and then on every `every`-th in a row.
bool log_this_failure(std::uint64_t failures_before, std::uint64_t every) {
  // With every = 50 this is true for the 1st, 50th and 100th failure in a row, that is for 0, 49
  // and 99 failures before.
  return failures_before == 0 || (failures_before + 1) % every == 0;
}

core::Duration whole_milliseconds_until(core::TimePoint deadline, core::Clock& clock) {
  // Rounding down keeps the wait from running past the deadline: 16.7 ms left gives 16 ms, and
  // less than 1 ms left gives 0.
  return std::chrono::floor<std::chrono::milliseconds>(core::saturating_elapsed(clock.now(), deadline));
}

void deliver_duplicated(Duplication& duplication, FrameSink& sink, core::TimePoint captured) {
  // Three outcomes: an error, a success without a picture, and a picture. An error costs only this
  // picture; the caller's loop goes on and does not count it as a failed acquire.
  auto picture = core::call_guarded([&] { return duplication.read(); });
  if (picture && !*picture) return;  // nothing new to show after all
  auto frame = picture ? Frame::bgra((*picture)->width, (*picture)->height,
                                     repack_rows(std::move((*picture)->bytes), (*picture)->width, (*picture)->height,
                                                 (*picture)->stride))
                       : core::Result<FramePtr>(core::fail(std::move(picture.error())));
  if (!frame) {
    VC_LOG_WARN(kDuplication, "DXGI lesen: {:#}", frame.error());
    return;
  }
  // The frame carries the time of the change, not the later time at which the pixels were read.
  sink.send(std::move(*frame), captured);
}

// When the held picture last changed: its capture time.
struct ChangeTime {
  core::TimePoint at{};
};

// Change-driven capture of one monitor: holds the newest changed picture and delivers it once
// its deadline has passed. Delivers nothing while nothing changes.
void duplication_thread(OpenHandover::Offer handover, FrameSink sink, StopFlag stop, std::uint32_t monitor_id,
                        std::uint32_t fps, std::shared_ptr<DuplicationOpener> opener, core::Clock& clock) {
  auto opened = core::call_guarded([&] { return opener->open(monitor_id); });
  if (!opened) {
    // The answer of offer does not matter here, since the thread ends whether or not the starter
    // was still waiting.
    handover.offer(core::fail(std::move(opened.error())));
    return;
  }
  std::unique_ptr<Duplication> duplication = std::move(*opened);
  // Nothing may reach the sink before this returns true, because a starter that gave up may
  // already be feeding the same sink from the polling thread.
  if (!handover.offer({})) return;  // the starter gave up waiting and uses another method
  VC_LOG_INFO(kDuplication, "Bildschirmaufnahme (DXGI) läuft, {} fps", fps);

  HeldPicturePacer<ChangeTime> pacer(capture_interval(fps), clock.now());
  std::uint64_t failures = 0;
  while (!stop_requested(stop)) {
    // While a change is held, the acquire waits no longer than its deadline, so it is delivered on
    // time. With nothing held it waits up to 100 ms at a time, so that a still screen does not
    // keep the loop from seeing the stop flag.
    const core::Duration timeout = pacer.holding() ? whole_milliseconds_until(pacer.deadline(), clock) : 100ms;
    // An exception is one more failed acquire: the duplication is opened again.
    auto changed = core::call_guarded([&] { return duplication->acquire(timeout); });
    // The acquire may have waited a while; a stop set meanwhile must lead neither to a delivery
    // nor to a reopening.
    if (stop_requested(stop)) break;
    if (!changed) {
      if (log_this_failure(failures, 50)) VC_LOG_WARN(kDuplication, "DXGI: {} – öffne neu", changed.error());
      // Without this pause a duplication that fails at once would be reopened in a busy loop.
      clock.sleep_for(100ms);
      // If reopening fails, the old duplication stays in place, so the pointer is never null; the
      // next failed acquire leads to another attempt.
      if (auto reopened = core::call_guarded([&] { return opener->open(monitor_id); })) {
        duplication = std::move(*reopened);
      } else if ((failures + 1) % 50 == 0) {
        VC_LOG_WARN(kDuplication, "DXGI neu öffnen: {:#}", reopened.error());
      }
      // The held time belongs to a picture of the duplication that failed and must not be used for
      // one read from its replacement.
      pacer.drop();
      ++failures;
      continue;
    }
    failures = 0;
    // Only the time is held; the pixels are read when delivery is due, so several changes within
    // one interval cost a single read.
    if (*changed) pacer.hold(ChangeTime{clock.now()});
    // Runs on quiet turns too, since a change held earlier may have become due without a new one.
    pacer.deliver_if_due(clock, [&](ChangeTime held) { deliver_duplicated(*duplication, sink, held.at); });
  }
}

// What a single-image thread captures: a monitor by its id, or a window found by its query.
struct PollTarget {
  // Decides the kind of target: when set, the monitor is captured and the window query is ignored;
  // when empty, the query is used.
  std::optional<std::uint32_t> monitor_id;
  core::SourceId::Window window;
};

// Turns the target into the id that the image calls take. For a window this can differ from the id
// in the query, because find_window also matches by application and title.
core::Result<std::uint32_t> resolve(ScreenLibrary& library, const PollTarget& target) {
  if (!target.monitor_id) {
    auto window = find_window(library, target.window);
    if (!window) return core::fail(std::move(window.error()));
    return window->id;
  }
  auto monitors = library.monitors();
  if (!monitors) return core::fail(std::move(monitors.error()));
  for (const MonitorInfo& monitor : *monitors)
    if (monitor.id == *target.monitor_id) return monitor.id;
  return core::fail("Bildschirm weg");
}

// One image of the target, handed on as a frame.
core::Status grab_and_send(ScreenLibrary& library, const PollTarget& target, std::uint32_t id, FrameSink& sink,
                           core::Clock& clock) {
  auto image = target.monitor_id ? library.monitor_image(id) : library.window_image(id);
  // A failed image goes back as an error, which poll_thread counts towards its trouble report.
  if (!image) return core::fail(std::move(image.error()));
  // Taken right after the image arrives, so building the frame does not shift its time.
  const core::TimePoint captured = clock.now();
  if (auto frame = Frame::rgba(image->width, image->height, std::move(image->rgba)))
    sink.send(std::move(*frame), captured);
  return {};
}

// Takes one image of its target per interval, paced by sleeping. A target that keeps failing
// (a captured window that was closed) is reported as the capture's trouble, so the user learns
// why the picture stopped; the next image taken clears it.
void poll_thread(PollTarget target, std::shared_ptr<ScreenLibrary> library, FrameSink sink, core::Duration interval,
                 StopFlag stop, CaptureTrouble& trouble, core::Clock& clock) {
  // The id is looked up once for the whole capture. When that fails the thread ends and its report
  // stays, as nothing is left to clear it.
  auto id = core::call_guarded([&] { return resolve(*library, target); });
  if (!id) {
    VC_LOG_WARN(kScreen, "Aufnahme: {:#}", id.error());
    trouble.report(id.error().full());
    return;
  }
  SleepPacer pacer(clock, interval, clock.now());
  std::uint64_t failures = 0;
  // Holds a meaningful time only while failures is above zero; the first failure of each run sets
  // it.
  core::TimePoint failing_since{};
  bool reported = false;
  while (!stop_requested(stop)) {
    auto image = core::call_guarded([&] { return grab_and_send(*library, target, *id, sink, clock); });
    if (image) {
      // Clears only what this loop has reported, and only once per report.
      if (std::exchange(reported, false)) trouble.clear();
      failures = 0;
    } else {
      if (log_this_failure(failures, 100)) VC_LOG_WARN(kScreen, "Aufnahme: {:#}", image.error());
      if (failures == 0) failing_since = clock.now();
      // Checked on failed images only, so the report comes with the first failure at least one
      // second after the run began. A single good image in between starts the count afresh.
      if (!reported && core::saturating_elapsed(failing_since, clock.now()) >= kTroubleAfter) {
        trouble.report(image.error().full());
        reported = true;
      }
      ++failures;
    }
    // Waits after failures as well, so a lost target is retried at the capture rate and not in a
    // busy loop.
    pacer.wait();
  }
}

core::Result<CaptureHandle> start_poll_thread(PollTarget target, std::shared_ptr<ScreenLibrary> library, FrameSink sink,
                                              core::Duration interval, StopFlag stop, core::Clock& clock) {
  // Shared by the thread, which reports into it, and the handle. The copy inside the thread's
  // closure keeps it alive for poll_thread, which takes it by reference.
  auto trouble = std::make_shared<CaptureTrouble>();
  // The clock is captured by reference, so it must outlive the detached thread; everything else is
  // copied or moved in.
  auto started = core::spawn_detached(
      "veilcaster-grab", [=, target = std::move(target), sink = std::move(sink), &clock]() mutable {
        poll_thread(std::move(target), std::move(library), std::move(sink), interval, std::move(stop), *trouble, clock);
      });
  if (!started) return core::fail(std::move(started.error()));
  return CaptureHandle::reporting_thread(std::move(stop), std::move(trouble));
}

// Tries the change-driven capture; on failure returns the cause, and no thread keeps capturing.
core::Status start_duplication(std::uint32_t monitor_id, const CaptureRequest& request, const FrameSink& sink,
                               const StopFlag& stop, const ScreenCaptureOptions& options, core::Clock& clock) {
  // This object may be gone while the thread is still opening, after a timeout. That works because
  // the offer shares ownership of the state.
  OpenHandover handover;
  // Taken before the thread is spawned, so its start-up counts against the limit. It comes from
  // SteadyClock and not from the clock in the options, since the handover waits in real time.
  const core::TimePoint deadline = core::SteadyClock::now() + options.open_limit;
  // Sink and stop flag are copied, not moved, because the caller needs its own for the fallback.
  auto started = core::spawn_detached("veilcaster-dxgi", [offer = handover.make_offer(), sink = sink, stop = stop,
                                                          monitor_id, fps = request.fps, opener = options.duplication,
                                                          &clock]() mutable {
    duplication_thread(std::move(offer), std::move(sink), std::move(stop), monitor_id, fps, std::move(opener), clock);
  });
  if (!started) return core::fail(std::move(started.error()));
  auto outcome = handover.wait_until(deadline);
  // The thread answered in time: its success or its opening error is passed on unchanged.
  if (auto* result = std::get_if<core::Status>(&outcome)) return std::move(*result);
  const char* why = std::holds_alternative<OpenHandover::TimedOut>(outcome) ? "keine Antwort innerhalb der Wartezeit"
                                                                            : "Thread endete ohne Antwort";
  return core::fail(core::Error(why).context("DXGI startet nicht"));
}

}  // namespace

// Removes the padding at the end of each row. With width 2, height 2 and stride 12, a row is 8
// bytes and 20 bytes hold both rows, as the last needs no padding; with 19 bytes only the first is
// kept, so the result is shorter than the full picture. Rows already packed are returned as they
// came.
std::vector<std::uint8_t> repack_rows(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                      std::size_t stride) {
  const std::size_t row = std::size_t{width} * 4;
  if (stride == row || height == 0) return bytes;
  std::size_t complete = 0;
  while (complete < height && complete * stride + row <= bytes.size()) ++complete;
  std::vector<std::uint8_t> packed(complete * row);
  for (std::size_t r = 0; r < complete; ++r) std::memcpy(packed.data() + r * row, bytes.data() + r * stride, row);
  return packed;
}

core::Result<WindowInfo> find_window(ScreenLibrary& library, const core::SourceId::Window& query) {
  auto windows = library.windows();
  if (!windows) return core::fail(std::move(windows.error()));
  // All windows are searched by id before any is matched by application and title, so a window of
  // the same name earlier in the list cannot displace the exact one.
  for (const WindowInfo& window : *windows)
    if (window.id == query.id) return window;
  for (const WindowInfo& window : *windows)
    if (window.app && window.title && *window.app == query.app && *window.title == query.title) return window;
  return core::fail("Fenster nicht mehr verfügbar");
}

core::Result<CaptureHandle> start_screen_capture(const core::SourceId& source, const CaptureRequest& request,
                                                 FrameSink sink) {
  return start_screen_capture(source, request, std::move(sink),
                              ScreenCaptureOptions{nullptr, system_duplication_opener()});
}

core::Result<CaptureHandle> start_screen_capture(const core::SourceId& source, const CaptureRequest& request,
                                                 FrameSink sink, ScreenCaptureOptions options) {
  core::Clock& clock = options.clock ? *options.clock : core::SystemClock::instance();
  const core::Duration interval = capture_interval(request.fps);
  StopFlag stop = make_stop_flag();
  // Called only on the polling paths, so a duplication that starts never needs the screen library.
  auto library = [&]() -> core::Result<std::shared_ptr<ScreenLibrary>> {
    if (options.library) return options.library;
    return system_screen_library();
  };

  if (const auto* window = source.get_if<core::SourceId::Window>()) {
    auto screen = library();
    if (!screen) return core::fail(std::move(screen.error()));
    if (auto found = find_window(**screen, *window); !found) return core::fail(std::move(found.error()));
    // The thread gets the query, not the window just found, and looks it up again when it starts.
    auto handle = start_poll_thread(PollTarget{std::nullopt, *window}, std::move(*screen), std::move(sink), interval,
                                    std::move(stop), clock);
    if (handle) VC_LOG_INFO(kScreen, "Fensteraufnahme läuft");
    return handle;
  }

  const auto* display = source.get_if<core::SourceId::Display>();
  if (display == nullptr) return core::fail("Bildschirmaufnahme: keine Bildschirm- oder Fensterquelle");

  if (options.duplication) {
    auto duplicated = start_duplication(display->id, request, sink, stop, options, clock);
    // The running thread holds the other reference to this flag, so the handle can stop it.
    if (duplicated) return CaptureHandle::thread(std::move(stop));
    VC_LOG_WARN(kScreen, "DXGI-Aufnahme nicht verfügbar ({:#}), die Bildschirmbibliothek übernimmt mit Einzelbildern",
                duplicated.error());
  }

  auto screen = library();
  if (!screen) return core::fail(std::move(screen.error()));
  auto monitors = (*screen)->monitors();
  if (!monitors) return core::fail(std::move(monitors.error()));
  // Checked before the thread is spawned, so an unplugged monitor fails the start instead of
  // appearing later as trouble.
  const bool present = std::any_of(monitors->begin(), monitors->end(),
                                   [&](const MonitorInfo& monitor) { return monitor.id == display->id; });
  if (!present) return core::fail("Bildschirm nicht mehr verfügbar");
  // X11 offers no monitor video stream, so single images take over at once.
  return start_poll_thread(PollTarget{display->id, {}}, std::move(*screen), std::move(sink), interval, std::move(stop),
                           clock);
}

}  // namespace veilcaster::media
