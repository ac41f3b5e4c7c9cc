#include "shell/run_app.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <cmath>
#include <memory>

#include "env/unicode_env.hpp"
#include "preview/preview_item.hpp"
#include "shell/asset_image_provider.hpp"
#include "shell/shell.hpp"
#include "shell/window_size.hpp"
#include "veilcaster/core/fatal.hpp"

namespace veilcaster {
namespace {

std::optional<RectF> primary_display() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  const QRect bounds = screen->geometry();
  return RectF{{static_cast<float>(bounds.x()), static_cast<float>(bounds.y())},
               {static_cast<float>(bounds.width()), static_cast<float>(bounds.height())}};
}

// Window geometry is whole logical pixels here; fractions round to the nearest.
int whole(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

int run_app(QGuiApplication& app, view::MainViewDeps deps) {
  QGuiApplication::setApplicationDisplayName("Veilcaster");
  QGuiApplication::setDesktopFileName("app.veilcaster.Veilcaster");
  QGuiApplication::setQuitOnLastWindowClosed(false);  // only the main window's closing ends the program

  Shell shell;
  app.installEventFilter(&shell);

  preview::register_preview_item();
  QQmlApplicationEngine qml;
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
  window->setMinimumSize(QSize(whole(kMinimumWindowSize.width), whole(kMinimumWindowSize.height)));
  window->setGeometry(whole(origin.x), whole(origin.y), whole(size.width), whole(size.height));
  window->setProperty(kMainViewProperty, true);

  auto view = std::make_unique<view::MainView>(*window, std::move(deps));
  window->setProperty("vm", QVariant::fromValue(view.get()));
  window->showNormal();
  window->raise();
  window->requestActivate();

  const int code = QGuiApplication::exec();
  window->setProperty("vm", QVariant());
  view.reset();  // joins the engine while the window and the QML engine still exist
  return code;
}

}  // namespace veilcaster
