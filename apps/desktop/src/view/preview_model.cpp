/*
 * Holds what a preview shows and signals state changes separately from redraw requests.
 */
#include "view/preview_model.hpp"

namespace veilcaster::view {

PreviewModel::PreviewModel(std::shared_ptr<engine::SharedState> shared, bool projector, QObject* parent)
    : QObject(parent), shared_(std::move(shared)), projector_(projector) {}

void PreviewModel::update(PreviewState state, bool show_detections, bool has_source, float aspect) {
  state_ = state;
  show_detections_ = show_detections;
  has_source_ = has_source;
  aspect_ = aspect;
  emit changed();
}

void PreviewModel::redraw() {
  // The count grows with each request, so the `redraws` property has a new value every time.
  ++redraws_;
  emit redrawRequested();
}

}  // namespace veilcaster::view
