#pragma once
// Serves the embedded assets to QML as images: "image://assets/icons/shield.svg?color=#1ED760".
// Icons are stroked in the current colour, which QtSvg cannot take from outside the file, so
// the requested colour replaces "currentColor" before the drawing is parsed.

#include <QQuickImageProvider>

namespace veilcaster {

class AssetImageProvider final : public QQuickImageProvider {
 public:
  static constexpr const char* kName = "assets";

  AssetImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

  // An empty image for a name that is not embedded.
  QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;
};

}  // namespace veilcaster
