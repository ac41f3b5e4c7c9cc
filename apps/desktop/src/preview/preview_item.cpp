#include "preview/preview_item.hpp"

#include <QPainter>
#include <QQmlEngine>

namespace veilcaster::preview {

QRectF fitted_rect(const QRectF& bounds, double aspect) {
  if (!(aspect > 0) || bounds.isEmpty()) return {};
  double width = bounds.width();
  double height = width / aspect;
  if (height > bounds.height()) {
    height = bounds.height();
    width = height * aspect;
  }
  return {bounds.x() + (bounds.width() - width) / 2, bounds.y() + (bounds.height() - height) / 2, width, height};
}

PreviewItem::PreviewItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void PreviewItem::set_model(view::PreviewModel* model) {
  if (model_ == model) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    connect(model_, &view::PreviewModel::redrawRequested, this, [this] { update(); });
    connect(model_, &view::PreviewModel::changed, this, [this] { update(); });
  }
  emit modelChanged();
  update();
}

void PreviewItem::paint(QPainter* painter) {
  if (!model_ || model_->state() != view::PreviewState::Live) return;
  auto frame = model_->shared().preview.copy();
  if (frame != frame_) {
    frame_ = std::move(frame);
    image_ = QImage();
    if (frame_ && frame_->preview()) {
      const auto& picture = *frame_->preview();
      if (picture.bgra.size() >= std::size_t{4} * picture.width * picture.height) {
        image_ = QImage(picture.bgra.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                        static_cast<qsizetype>(picture.width) * 4, QImage::Format_ARGB32);
      }
    }
  }
  if (image_.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(fitted_rect(boundingRect(), model_->aspect()), image_);
}

void register_preview_item() { qmlRegisterType<PreviewItem>("Veilcaster", 1, 0, "PreviewImage"); }

}  // namespace veilcaster::preview
