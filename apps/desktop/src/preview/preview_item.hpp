#pragma once
// Draws a preview's picture into the item, scaled to fit with its proportions kept. The
// picture becomes a texture once per new image; the texture it replaces is released at once,
// so a window holds one preview texture per preview.

#include <QPointer>
#include <QQuickItem>

#include "preview/preview.hpp"

namespace veilcaster::preview {

class PreviewItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(veilcaster::preview::Preview* preview READ preview WRITE set_preview NOTIFY previewChanged)

 public:
  explicit PreviewItem(QQuickItem* parent = nullptr);

  Preview* preview() const { return preview_; }
  void set_preview(Preview* preview);

 signals:
  void previewChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  QPointer<Preview> preview_;
};

// Makes the preview types known to QML as Veilcaster 1.0: PreviewImage and Preview (a model
// that QML only reads). Safe to call more than once.
void register_preview_types();

}  // namespace veilcaster::preview
