/*
 * Sets up one projector-mode preview with a single update and takes it down by hand.
 */
#include "projector/projector_view.hpp"

namespace veilcaster::projector {

ProjectorView::ProjectorView(std::shared_ptr<engine::SharedState> shared, float aspect, QObject* parent)
    : QObject(parent), shared_(std::move(shared)), preview_(new preview::Preview(shared_, /*projector=*/true, this)) {
  preview_->update(preview::PreviewState::Live, /*show_detections=*/false, /*has_source=*/true, aspect);
}

ProjectorView::~ProjectorView() {
  shared_->preview_full.store(false);
  // Deleted here because QObject would remove this child only after shared_ is released.
  delete preview_;
}

}  // namespace veilcaster::projector
