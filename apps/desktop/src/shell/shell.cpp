/*
 * Gives QML the quit action and the menu data, and ends the program with its main window:
 * eventFilter queues a check after each window's close event, and the check quits unless a marked
 * window is still visible.
 */
#include "shell/shell.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>
#include <QWindow>

#include "shell/app_menu.hpp"

namespace veilcaster {

void Shell::quit() { QCoreApplication::quit(); }

QString Shell::quit_shortcut() const {
  return QString::fromUtf8(kQuitShortcut.data(), static_cast<qsizetype>(kQuitShortcut.size()));
}

QVariantList Shell::menus() const {
  QVariantList menus;
  for (const auto& menu : application_menus()) {
    QVariantList items;
    for (const auto& item : menu.items) {
      // The action is a fixed text, which fits while AppAction has only Quit; another value needs
      // its own text here.
      items.append(QVariantMap{{"title", QString::fromStdString(item.title)}, {"action", QStringLiteral("Quit")}});
    }
    menus.append(QVariantMap{{"name", QString::fromStdString(menu.name)}, {"items", items}});
  }
  return menus;
}

void Shell::quit_when_main_window_closed() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible() && window->property(kMainViewProperty).toBool()) return;
  }
  QCoreApplication::quit();
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWindowType()) {
    // Look once the window has actually gone.
    QTimer::singleShot(0, this, &Shell::quit_when_main_window_closed);
  }
  // The filter only watches. A window that refuses to close is still visible when the queued check
  // runs.
  return QObject::eventFilter(watched, event);
}

}  // namespace veilcaster
