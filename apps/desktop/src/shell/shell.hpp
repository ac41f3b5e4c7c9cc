#pragma once
// What QML reaches of the shell: the Quit action, its shortcut and the application menu.

#include <QObject>
#include <QString>
#include <QVariantList>

namespace veilcaster {

// The window property that marks a window whose root view is a MainView.
inline constexpr const char* kMainViewProperty = "veilcasterMainView";

class Shell final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString quitShortcut READ quit_shortcut CONSTANT)
  Q_PROPERTY(QVariantList menus READ menus CONSTANT)

 public:
  using QObject::QObject;

  // The global handler of Quit: ends the event loop.
  Q_INVOKABLE void quit();

  QString quit_shortcut() const;
  // [{name, items: [{title, action}]}]: the menus as data, for a platform that shows them.
  QVariantList menus() const;

  // Quits when no open window has a MainView as its root view any more; called after any
  // window has closed.
  static void quit_when_main_window_closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace veilcaster
