/*
 * Reports the window's mouse moves and left-button releases to two callbacks without consuming the
 * events.
 */
#include "view/pointer_watch.hpp"

#include <QMouseEvent>
#include <QWindow>

namespace veilcaster::view {

// Both callbacks must be set, since calling an empty std::function throws.
PointerWatch::PointerWatch(QWindow& window, Listeners listeners, QObject* parent)
    : QObject(parent), listeners_(std::move(listeners)) {
  window.installEventFilter(this);
}

bool PointerWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    const auto& move = static_cast<const QMouseEvent&>(*event);
    listeners_.moved(static_cast<float>(move.scenePosition().x()), move.buttons().testFlag(Qt::LeftButton));
  } else if (event->type() == QEvent::MouseButtonRelease) {
    // button() names the one just released, which buttons() no longer contains.
    if (static_cast<const QMouseEvent&>(*event).button() == Qt::LeftButton) listeners_.left_released();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace veilcaster::view
