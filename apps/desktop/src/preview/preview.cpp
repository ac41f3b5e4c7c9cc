/*
 * Turns the newest frame and censor regions of the shared state into the values the views bind to.
 * `update` stores the owner's fields; `redraw` then derives the effective state, the content, the
 * picture and the regions, in that order. Two signals split the work: `changed` covers the bound
 * properties, `pictureChanged` the image alone, so a new frame need not re-evaluate every binding.
 */
#include "preview/preview.hpp"

#include <QRectF>

namespace veilcaster::preview {
namespace {

// A string_view need not end in a NUL, so the length is passed along.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

Preview::Preview(std::shared_ptr<engine::SharedState> shared, bool projector, QObject* parent)
    : QObject(parent), shared_(std::move(shared)), projector_(projector) {}

void Preview::update(PreviewState state, bool show_detections, bool has_source, float aspect) {
  state_ = state;
  show_detections_ = show_detections;
  has_source_ = has_source;
  aspect_ = aspect;
  emit changed();  // also picks up a new language in the panel texts
}

void Preview::redraw() {
  ++redraws_;
  const PreviewState effective = effective_state(state_, has_source_);
  media::FramePtr frame;
  // Without a source the state counts as live, so a frame may still be copied here; `has_source_`
  // in the content call keeps it from being shown.
  if (effective == PreviewState::Live) {
    frame = shared_->preview.copy();
  } else {
    cache_.release();
  }
  const auto shown_content = content_;
  const auto shown_regions = regions_;
  content_ = preview_content(effective, frame && has_source_, projector_);
  // The conversion can fail and leave this empty while the content stays `Picture`; `picture()`
  // then hands out a null image.
  picture_ = content_ == PreviewContent::Picture ? cache_.picture_for(frame) : std::nullopt;
  regions_ = effective == PreviewState::Live && show_detections_ ? shared_->regions.copy()
                                                                 : std::vector<engine::CensorRegion>{};
  // Most redraws only bring a new picture; the bound elements stay unless they changed.
  if (content_ != shown_content || regions_ != shown_regions) emit changed();
  emit pictureChanged();
}

void Preview::set_viewport(double width, double height) {
  const QSizeF viewport(width, height);
  if (viewport == viewport_) return;
  viewport_ = viewport;
  emit changed();
}

QVariantMap Preview::panel() const {
  const auto panel = panel_text(content_);
  if (!panel) return {};
  return {{"icon", text(panel->icon)},
          {"iconSize", panel->icon_size},
          {"title", text(panel->title)},
          {"titleSize", panel->title_size},
          {"text", text(panel->text)},
          {"padding", panel->horizontal_padding},
          {"textMaxWidth", panel->text_max_width},
          {"centred", panel->centred}};
}

QVariantList Preview::regions() const {
  QVariantList rects;
  const QSizeF size = box();
  for (const auto& region : regions_) rects.append(region_rect(region, size));
  return rects;
}

}  // namespace veilcaster::preview
