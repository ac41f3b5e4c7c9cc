#pragma once
// Middle, back and forward presses anywhere on the desktop, watched on the thread
// "veilcaster-mouse" and queued in mouse_queue() for the tick. The watch only observes: every
// press still reaches the window under the pointer.

#include <memory>
#include <stop_token>

#include "hotkeys/press_queues.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::hotkeys {

// The window system's button presses.
class MouseButtonWatch {
 public:
  virtual ~MouseButtonWatch() = default;
  // Queues the code of every bound-button press until `stop` is requested.
  virtual void run(MouseQueue& queue, std::stop_token stop) = 0;
};

// Watching has begun when this returns, so no later press is missed. Fails when the window
// system cannot report presses to us.
core::Result<std::unique_ptr<MouseButtonWatch>> open_mouse_button_watch();

// Starts "veilcaster-mouse" the first time in the life of the process; later calls do nothing.
// The thread runs until the process ends; when watching is not possible it warns and ends.
void start_mouse_thread();

}  // namespace veilcaster::hotkeys
