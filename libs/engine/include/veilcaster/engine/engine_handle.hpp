#pragma once
// The user interface's handle on the engine thread: the command channel, the shared state and
// the thread itself. Releasing the handle stops the engine and waits for it.

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/engine_deps.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::engine {

struct UpdateSettings {
  std::unique_ptr<core::Settings> settings;  // an owned full copy
};
struct Blackout {
  bool on = false;
};
struct DelayLive {};
struct DelayRebuild {};
struct Stop {};

using EngineCommand = std::variant<UpdateSettings, Blackout, DelayLive, DelayRebuild, Stop>;

// Called on the engine thread after each rendered frame while a preview is wanted. It must
// never block: the user interface keeps at most one wake-up pending.
using NotifyUi = std::function<void()>;

class EngineHandle {
 public:
  // Creates the command channel and the shared state and starts "veilcaster-engine".
  // Failing to start the thread is fatal.
  static EngineHandle start(core::Settings settings, NotifyUi notify_ui);
  // The same with other pieces to build the engine from (tests).
  static EngineHandle start(core::Settings settings, NotifyUi notify_ui, EngineDeps deps);

  EngineHandle(EngineHandle&&) noexcept = default;
  EngineHandle& operator=(EngineHandle&&) noexcept;
  EngineHandle(const EngineHandle&) = delete;
  EngineHandle& operator=(const EngineHandle&) = delete;
  // Sends Stop and waits for the engine thread, without a time limit.
  ~EngineHandle();

  // Never blocks; a command sent after the engine ended is discarded.
  void send(EngineCommand command);
  // Sends a full copy of `settings`.
  void apply_settings(const core::Settings& settings);

  SharedState& shared() const { return *shared_; }
  std::shared_ptr<SharedState> shared_ptr() const { return shared_; }

 private:
  EngineHandle(core::Sender<EngineCommand> tx, std::shared_ptr<SharedState> shared, std::thread thread);
  void release();

  core::Sender<EngineCommand> tx_;
  std::shared_ptr<SharedState> shared_;
  std::optional<std::thread> thread_;
};

}  // namespace veilcaster::engine
