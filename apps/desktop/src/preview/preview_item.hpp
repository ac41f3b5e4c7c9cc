#pragma once
// Draws the newest preview picture of the shared state, fitted into the item at the output's
// aspect, each time its model asks for a redraw while the preview is live.

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

#include "veilcaster/media/frame.hpp"
#include "view/preview_model.hpp"

namespace veilcaster::preview {

// The largest rectangle of `aspect` (width / height) centred in `bounds`.
QRectF fitted_rect(const QRectF& bounds, double aspect);

class PreviewItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(veilcaster::view::PreviewModel* model READ model WRITE set_model NOTIFY modelChanged)

 public:
  explicit PreviewItem(QQuickItem* parent = nullptr);

  view::PreviewModel* model() const { return model_; }
  void set_model(view::PreviewModel* model);
  void paint(QPainter* painter) override;

 signals:
  void modelChanged();

 private:
  QPointer<view::PreviewModel> model_;
  // The frame the cached image was made from; the image views its bytes, so it is kept too.
  std::shared_ptr<const media::Frame> frame_;
  QImage image_;
};

// Makes the item known to QML as Veilcaster 1.0 PreviewImage.
void register_preview_item();

}  // namespace veilcaster::preview
