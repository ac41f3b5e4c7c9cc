/*
 * Opens output windows from QML and ties a `ProjectorView` to the life of each. `open` builds the
 * shared engine on first use, creates the window around its view, takes ownership of both and
 * shows the window centred on the primary display. On closing, a watcher deletes the view at once
 * and the window later. `windows_` holds guarded pointers that turn null by themselves, so the
 * destructor deletes only the windows that still exist.
 */
#include "projector/output_window.hpp"

#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <algorithm>

#include "preview/preview_item.hpp"
#include "projector/projector_view.hpp"
#include "shell/asset_image_provider.hpp"
#include "shell/primary_display.hpp"
#include "veilcaster/core/translation.hpp"

namespace veilcaster::projector {
namespace {

constexpr int kContentHeight = 720;

// Releases the window's view when the window has accepted its closing, and the window after.
class CloseWatcher final : public QObject {
 public:
  // As a child of the window, the watcher goes when the window does.
  CloseWatcher(QPointer<ProjectorView> view, QQuickWindow* window) : QObject(window), view_(std::move(view)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // The guarded pointer is null once the view is gone, so a second close event deletes
      // nothing.
      delete view_.data();
      // The window is still handling this event, so deleting it directly would pull it from under
      // its caller.
      watched->deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<ProjectorView> view_;
};

}  // namespace

QSize output_window_size(core::Resolution resolution) {
  const auto size = core::output_size(resolution);
  // A 1920 x 1080 output has an aspect of about 1.778, which at 720 pixels high gives a width of
  // 1280.
  const float aspect = static_cast<float>(size.width) / static_cast<float>(size.height);
  return {whole_pixels(aspect * kContentHeight), kContentHeight};
}

OutputWindowOpener::OutputWindowOpener() = default;

OutputWindowOpener::~OutputWindowOpener() {
  // This body runs before the members are destroyed, so the windows go while their QML engine
  // still exists.
  for (const auto& window : windows_) delete window.data();  // each takes its ProjectorView along
}

core::Result<OutputWindow> OutputWindowOpener::open(std::shared_ptr<engine::SharedState> shared,
                                                    core::Resolution resolution) {
  if (!qml_) {
    // The types and the image provider have to be in place before the engine loads the window's
    // QML. The engine takes ownership of the provider.
    preview::register_preview_types();
    qml_ = std::make_unique<QQmlEngine>();
    qml_->addImageProvider(AssetImageProvider::kName, new AssetImageProvider);
  }
  const auto frame_size = core::output_size(resolution);
  auto projector = std::make_unique<ProjectorView>(
      std::move(shared), static_cast<float>(frame_size.width) / static_cast<float>(frame_size.height));

  QQmlComponent component(qml_.get(), QUrl(QStringLiteral("qrc:/qml/OutputWindow.qml")));
  // Initial properties are set before the bindings are first evaluated, so the QML never sees a
  // missing projector.
  std::unique_ptr<QObject> root(
      component.createWithInitialProperties({{"projector", QVariant::fromValue(projector.get())}}));
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  // Covers both a component that failed to load and a root object that is not a window.
  if (window == nullptr) {
    // The object goes first, as its bindings refer to the view.
    root.reset();
    projector.reset();  // clears preview_full again
    return core::fail(component.errorString().trimmed().toStdString());
  }
  // NOLINTNEXTLINE(bugprone-unused-return-value): `window` is that object; the opener deletes it
  root.release();
  // Keeps the QML garbage collector from deleting a window the opener still tracks.
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  // Drops the entries of windows deleted since the last call, so the list does not grow with each
  // reopening.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& open) { return open.isNull(); }),
                 windows_.end());
  windows_.emplace_back(window);

  // Has to come before `release`, which leaves `projector` empty.
  OutputWindow opened{window, projector->preview()};
  // The view goes as soon as the window closes, so the engine stops full-size previews at once;
  // the window object follows when the event loop next runs.
  QPointer<ProjectorView> view = projector.release();
  // With the window as parent, the view is also deleted when the window is destroyed without a
  // close event.
  view->setParent(window);
  window->installEventFilter(new CloseWatcher(view, window));

  const QSize size = output_window_size(resolution);
  const PointF origin = centred_origin(primary_display(),
                                       {static_cast<float>(size.width()), static_cast<float>(size.height())});
  const auto title = core::tr("Veilcaster Output", "Veilcaster Ausgabe");
  window->setTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  window->setMinimumSize(kOutputWindowMinimumSize);
  window->setGeometry(whole_pixels(origin.x), whole_pixels(origin.y), size.width(), size.height());
  window->show();
  window->requestActivate();
  return opened;
}

}  // namespace veilcaster::projector
