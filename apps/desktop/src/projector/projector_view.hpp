#pragma once
// The output window's root view: its own preview of the output in projector mode. While it
// exists the engine keeps making previews at full size; releasing it tells the engine at once.

#include <QObject>
#include <memory>

#include "preview/preview.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::projector {

class ProjectorView final : public QObject {
  Q_OBJECT
  Q_PROPERTY(veilcaster::preview::Preview* preview READ preview CONSTANT)

 public:
  // The preview starts live, with a source, without regions, at `aspect`; nothing changes it
  // afterwards.
  ProjectorView(std::shared_ptr<engine::SharedState> shared, float aspect, QObject* parent = nullptr);
  // Clears preview_full first.
  ~ProjectorView() override;

  preview::Preview* preview() const { return preview_; }

 private:
  std::shared_ptr<engine::SharedState> shared_;
  preview::Preview* preview_;  // a child of this object
};

}  // namespace veilcaster::projector
