#pragma once

#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/engine_deps.hpp"
#include "veilcaster/engine/engine_handle.hpp"

namespace veilcaster::engine {

// The body of "veilcaster-engine": builds the engine, runs it until Stop, tears it down. A
// failed build is logged and shown as the capture error.
void engine_thread_main(core::Receiver<EngineCommand> commands, core::Settings settings,
                        std::shared_ptr<SharedState> shared, NotifyUi notify, EngineDeps deps);

}  // namespace veilcaster::engine
