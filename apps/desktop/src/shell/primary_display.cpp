/*
 * Converts the primary screen's geometry to floats and keeps its origin, which need not be (0, 0)
 * when there are several screens.
 */
#include "shell/primary_display.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace veilcaster {

std::optional<RectF> primary_display() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  const QRect bounds = screen->geometry();
  return RectF{{static_cast<float>(bounds.x()), static_cast<float>(bounds.y())},
               {static_cast<float>(bounds.width()), static_cast<float>(bounds.height())}};
}

}  // namespace veilcaster
