#pragma once
// A preview of the censored output: the newest frame's picture from the shared state, fitted
// into a box of the output's aspect, optionally with the censor regions of that frame, or a
// panel explaining why there is nothing to see.
//
// The owner sets the state fields and asks for a redraw; the engine wake-up only asks for a
// redraw. A redraw reads the newest frame and regions and publishes what QML binds to.

#include <QImage>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "preview/picture_cache.hpp"
#include "preview/preview_layout.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::preview {

class Preview final : public QObject {
  Q_OBJECT
  Q_PROPERTY(int content READ content_value NOTIFY changed)
  Q_PROPERTY(QVariantMap panel READ panel NOTIFY changed)
  Q_PROPERTY(QVariantList regions READ regions NOTIFY changed)
  Q_PROPERTY(double boxWidth READ box_width NOTIFY changed)
  Q_PROPERTY(double boxHeight READ box_height NOTIFY changed)
  Q_PROPERTY(bool projector READ projector CONSTANT)

 public:
  Preview(std::shared_ptr<engine::SharedState> shared, bool projector, QObject* parent = nullptr);

  // The owner's fields; take effect at the next redraw.
  void update(PreviewState state, bool show_detections, bool has_source, float aspect);
  // Reads the newest frame and regions and draws what it finds.
  void redraw();
  // The bounds of the preview area as last laid out.
  Q_INVOKABLE void set_viewport(double width, double height);

  PreviewState state() const { return state_; }
  bool show_detections() const { return show_detections_; }
  bool has_source() const { return has_source_; }
  float aspect() const { return aspect_; }
  bool projector() const { return projector_; }
  quint64 redraws() const { return redraws_; }

  PreviewContent content() const { return content_; }
  int content_value() const { return static_cast<int>(content_); }
  // The picture to draw; a null image draws nothing.
  QImage picture() const { return content_ == PreviewContent::Picture && picture_ ? *picture_ : QImage(); }
  QSizeF box() const { return picture_box_size(viewport_, aspect_); }
  double box_width() const { return box().width(); }
  double box_height() const { return box().height(); }
  // {icon, iconSize, title, titleSize, text, padding, textMaxWidth, centred}; empty without a panel.
  QVariantMap panel() const;
  // The regions of the last output frame in picture-box pixels (QRectF), in order.
  QVariantList regions() const;
  const std::vector<engine::CensorRegion>& region_list() const { return regions_; }

 signals:
  void changed();
  // The picture to draw may have changed.
  void pictureChanged();

 private:
  std::shared_ptr<engine::SharedState> shared_;
  PictureCache cache_;
  QSizeF viewport_{0, 0};
  float aspect_ = 16.0F / 9.0F;
  PreviewState state_ = PreviewState::Live;
  bool show_detections_ = false;
  bool has_source_ = false;
  bool projector_ = false;

  PreviewContent content_ = PreviewContent::NothingToStream;
  std::optional<QImage> picture_;
  std::vector<engine::CensorRegion> regions_;
  quint64 redraws_ = 0;
};

}  // namespace veilcaster::preview
