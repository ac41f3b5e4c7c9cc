/*
 * Builds the window and its view, runs the event loop and takes things down in a fixed order. The
 * QML root window is loaded first, then sized, placed and marked, and only then does MainView get
 * built on it and handed to QML as "vm".
 */
#include "shell/run_app.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QUrl>
#include <memory>

#include "env/unicode_env.hpp"
#include "preview/preview_item.hpp"
#include "shell/asset_image_provider.hpp"
#include "shell/primary_display.hpp"
#include "shell/shell.hpp"
#include "shell/window_size.hpp"
#include "veilcaster/core/fatal.hpp"

namespace veilcaster {

int run_app(QGuiApplication& app, view::MainViewDeps deps) {
  QGuiApplication::setDesktopFileName("app.veilcaster.Veilcaster");
  QGuiApplication::setQuitOnLastWindowClosed(false);  // only the main window's closing ends the program

  Shell shell;
  // Installed on the application, the filter sees the events of every window. `shell` is declared
  // before `qml`, so it outlives the engine that refers to it.
  app.installEventFilter(&shell);

  preview::register_preview_types();
  QQmlApplicationEngine qml;
  // The engine takes ownership of the provider. Like "shell" below, it is registered before the
  // load so that Main.qml can use it from its first bindings.
  qml.addImageProvider(AssetImageProvider::kName, new AssetImageProvider);
  qml.rootContext()->setContextProperty("shell", &shell);
  QString load_errors;
  const auto collect = QObject::connect(&qml, &QQmlApplicationEngine::warnings, [&](const QList<QQmlError>& warnings) {
    for (const auto& warning : warnings) load_errors += warning.toString() + '\n';
  });
  qml.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
  QObject::disconnect(collect);  // it fills a local that is gone before the engine
  auto* window = qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().first());
  if (window == nullptr) core::fatal(("Fenster: " + load_errors.trimmed()).toStdString());

  const std::optional<std::string> size_variable = unicode_env(kWindowSizeVariable);
  const SizeF size = window_size(size_variable ? std::optional<std::string_view>(*size_variable) : std::nullopt);
  const PointF origin = centred_origin(primary_display(), size);
  window->setTitle("Veilcaster");
  window->setMinimumSize(QSize(whole_pixels(kMinimumWindowSize.width), whole_pixels(kMinimumWindowSize.height)));
  window->setGeometry(whole_pixels(origin.x), whole_pixels(origin.y), whole_pixels(size.width),
                      whole_pixels(size.height));
  // Set before the event loop runs, since Shell quits after a window closes if no visible window
  // carries this mark.
  window->setProperty(kMainViewProperty, true);

  auto view = std::make_unique<view::MainView>(*window, std::move(deps));
  window->setProperty("vm", QVariant::fromValue(view.get()));
  window->showNormal();
  window->raise();
  window->requestActivate();

  const int code = QGuiApplication::exec();
  // Cleared before the view is destroyed, so that QML no longer reaches it through "vm".
  window->setProperty("vm", QVariant());
  view.reset();  // joins the engine while the window and the QML engine still exist
  return code;
}

}  // namespace veilcaster
