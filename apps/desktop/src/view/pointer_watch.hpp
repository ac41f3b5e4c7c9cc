#pragma once
// The main window's own pointer listeners: every pointer move over the window and the release
// of the left button anywhere, seen before any element takes them, so a slider drag goes on
// while the pointer leaves the track or the window.

#include <QObject>
#include <functional>

class QWindow;

namespace veilcaster::view {

class PointerWatch final : public QObject {
 public:
  struct Listeners {
    std::function<void(float x, bool left_held)> moved;
    std::function<void()> left_released;
  };
  // Watches `window` for as long as this object lives; the events go on to the window as usual.
  PointerWatch(QWindow& window, Listeners listeners, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Listeners listeners_;
};

}  // namespace veilcaster::view
