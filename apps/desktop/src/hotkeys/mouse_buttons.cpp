#include "hotkeys/mouse_buttons.hpp"

#include <mutex>

#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::hotkeys {

void start_mouse_thread() {
  static std::once_flag started;
  std::call_once(started, [] {
    // A thread that cannot start leaves mouse bindings without effect, without a report.
    (void)core::spawn_detached("veilcaster-mouse", [] {
      auto watch = open_mouse_button_watch();
      if (!watch) {
        VC_LOG_WARN("veilcaster::mouse::platform", "Maustasten-Hotkeys nicht verfügbar: {:#}", watch.error());
        return;
      }
      (*watch)->run(mouse_queue(), {});
    });
  });
}

}  // namespace veilcaster::hotkeys
