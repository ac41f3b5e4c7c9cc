#pragma once
// The engine's wake-up signal to the user interface, holding at most one pending signal.
//
// The engine side calls notify() after each stored preview frame; it never blocks. Only the
// call that turns "pending" from false to true posts a queued call to the receiver's thread,
// so any number of frames between two redraws cause one. The receiver clears "pending" before
// it redraws. When the last engine-side copy is released the channel closes: the receiver gets
// one queued "closed" call. Posted calls are dropped once the receiver object is gone.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

namespace veilcaster::view {

class WakeUp {
 public:
  // `on_wake` and `on_closed` run on `receiver`'s thread.
  WakeUp(QObject* receiver, std::function<void()> on_wake, std::function<void()> on_closed);

  // The engine side; releasing every copy closes the channel.
  std::function<void()> sender();

 private:
  struct State {
    std::atomic<bool> pending = false;
    QPointer<QObject> receiver;
    std::function<void()> on_wake;
    std::function<void()> on_closed;
  };
  struct Sender;

  std::shared_ptr<State> state_;
};

}  // namespace veilcaster::view
