#pragma once
// The state of a preview of the output: whether it is live, what it shows and at which aspect.
// The preview item draws the newest frame of the shared state each time it is asked to redraw.

#include <QObject>
#include <cstdint>
#include <memory>

#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::view {

enum class PreviewState : std::uint8_t { Paused, Off, Live };

class PreviewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(int state READ state_value NOTIFY changed)
  Q_PROPERTY(bool showDetections READ show_detections NOTIFY changed)
  Q_PROPERTY(bool hasSource READ has_source NOTIFY changed)
  Q_PROPERTY(double aspect READ aspect NOTIFY changed)
  Q_PROPERTY(bool projector READ projector CONSTANT)
  Q_PROPERTY(quint64 redraws READ redraws NOTIFY redrawRequested)

 public:
  PreviewModel(std::shared_ptr<engine::SharedState> shared, bool projector, QObject* parent = nullptr);

  PreviewState state() const { return state_; }
  int state_value() const { return static_cast<int>(state_); }
  bool show_detections() const { return show_detections_; }
  bool has_source() const { return has_source_; }
  double aspect() const { return aspect_; }
  bool projector() const { return projector_; }
  quint64 redraws() const { return redraws_; }
  const engine::SharedState& shared() const { return *shared_; }

  void update(PreviewState state, bool show_detections, bool has_source, float aspect);
  // Asks the item to draw the newest frame again.
  void redraw();

 signals:
  void changed();
  void redrawRequested();

 private:
  std::shared_ptr<engine::SharedState> shared_;
  PreviewState state_ = PreviewState::Live;
  bool show_detections_ = false;
  bool has_source_ = false;
  float aspect_ = 16.0f / 9.0f;
  bool projector_ = false;
  quint64 redraws_ = 0;
};

}  // namespace veilcaster::view
