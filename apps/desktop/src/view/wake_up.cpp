#include "view/wake_up.hpp"

#include <QMetaObject>

namespace veilcaster::view {

struct WakeUp::Sender {
  explicit Sender(std::shared_ptr<State> shared) : state(std::move(shared)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  std::shared_ptr<State> state;

  void notify() const {
    if (state->pending.exchange(true)) return;  // a wake-up is already on its way
    post([state = state] {
      state->pending.store(false);
      state->on_wake();
    });
  }
  ~Sender() {
    post([state = state] { state->on_closed(); });
  }

 private:
  void post(std::function<void()> call) const {
    // The receiver outlives every engine-side copy (the view joins the engine before it is
    // destroyed), so reading the pointer here races with nothing; a call still queued when
    // the receiver goes is dropped by Qt.
    if (QObject* receiver = state->receiver.data()) {
      QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }
  }
};

WakeUp::WakeUp(QObject* receiver, std::function<void()> on_wake, std::function<void()> on_closed)
    : state_(std::make_shared<State>()) {
  state_->receiver = receiver;
  state_->on_wake = std::move(on_wake);
  state_->on_closed = std::move(on_closed);
}

std::function<void()> WakeUp::sender() {
  auto sender = std::make_shared<const Sender>(state_);
  return [sender] { sender->notify(); };
}

}  // namespace veilcaster::view
