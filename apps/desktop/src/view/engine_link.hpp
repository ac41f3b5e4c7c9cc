#pragma once
// The main view's link to the engine thread. The program's link is the EngineHandle itself;
// tests put a recording link in its place.

#include <memory>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/engine_handle.hpp"

namespace veilcaster::view {

class EngineLink {
 public:
  virtual ~EngineLink() = default;
  // Never blocks; a command for an engine that has ended is dropped.
  virtual void send(engine::EngineCommand command) = 0;
  virtual void apply_settings(const core::Settings& settings) = 0;
  virtual std::shared_ptr<engine::SharedState> shared() const = 0;
};

// Starts "veilcaster-engine" through EngineHandle::start; releasing the link stops and joins it.
std::unique_ptr<EngineLink> start_engine(core::Settings settings, engine::NotifyUi notify_ui);

// The same around a handle started by the caller (with its own engine pieces).
std::unique_ptr<EngineLink> link_engine(engine::EngineHandle handle);

}  // namespace veilcaster::view
