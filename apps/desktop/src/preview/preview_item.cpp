/*
 * Draws the model's picture through Qt Quick's scene graph. A new picture, a new model or a new
 * geometry only schedules an update; `updatePaintNode` does the drawing later, while Qt holds the
 * GUI thread, so it can read the model without a lock. One `PictureNode` lives from update to
 * update and carries the texture along.
 */
#include "preview/preview_item.hpp"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <memory>
#include <mutex>

namespace veilcaster::preview {
namespace {

// Holds the texture of the image node under it; both live on the scene graph's thread.
class PictureNode final : public QSGNode {
 public:
  explicit PictureNode(QSGImageNode* image) : image_(image) {
    // `texture_` owns the texture; if the image node did too, it would be deleted twice.
    image_->setOwnsTexture(false);
    image_->setFiltering(QSGTexture::Linear);
    appendChildNode(image_);
  }
  // The base destructor would also delete the child, but only after `texture_` is gone.
  ~PictureNode() override {
    removeChildNode(image_);
    delete image_;  // before the texture it points to
  }

  void show(QQuickWindow& window, const QImage& picture, const QRectF& rect) {
    // Copies of a QImage share their cache key, so a redraw or resize with the same image uploads
    // nothing. The node is given the new texture before the old one is freed, so it never points
    // at a deleted one.
    if (picture.cacheKey() != key_) {
      std::unique_ptr<QSGTexture> texture(window.createTextureFromImage(picture));
      image_->setTexture(texture.get());
      texture_ = std::move(texture);  // the previous texture goes now
      key_ = picture.cacheKey();
    }
    image_->setRect(rect);
  }

 private:
  QSGImageNode* image_;
  std::unique_ptr<QSGTexture> texture_;
  qint64 key_ = 0;
};

}  // namespace

// Without this flag Qt does not call `updatePaintNode`.
PreviewItem::PreviewItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void PreviewItem::set_preview(Preview* preview) {
  if (preview_ == preview) return;
  if (preview_) disconnect(preview_, nullptr, this, nullptr);
  preview_ = preview;
  if (preview_) connect(preview_, &Preview::pictureChanged, this, &QQuickItem::update);
  emit previewChanged();
  update();
}

void PreviewItem::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  update();
}

QSGNode* PreviewItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const QImage picture = preview_ ? preview_->picture() : QImage();
  if (picture.isNull() || window() == nullptr) {
    delete old;  // a paused, switched-off or empty preview keeps no texture
    return nullptr;
  }
  // The cast holds because `old` is whatever this function returned last time, which is a
  // `PictureNode` or null.
  auto* node = static_cast<PictureNode*>(old);
  if (node == nullptr) node = new PictureNode(window()->createImageNode());
  node->show(*window(), picture, contain_rect(boundingRect(), picture.size()));
  return node;
}

void register_preview_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    qmlRegisterType<PreviewItem>("Veilcaster", 1, 0, "PreviewImage");
    qmlRegisterUncreatableType<Preview>("Veilcaster", 1, 0, "PreviewModel", "made by the views");
  });
}

}  // namespace veilcaster::preview
