/*
 * Runs the engine on a thread of its own and gives the owner a movable handle to it. start() hands
 * the thread the receiving end of the command channel and a reference to the SharedState; the
 * handle keeps the sender and another reference. Commands go in through send(), and letting go of
 * the handle stops and joins the thread.
 */
#include "veilcaster/engine/engine_handle.hpp"

#include "engine_thread.hpp"
#include "veilcaster/core/fatal.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::engine {

void SharedState::push_insights(InsightsSample sample) {
  insights.with([&](std::deque<InsightsSample>& samples) {
    samples.push_back(sample);
    while (samples.size() > kInsightsKept) samples.pop_front();
  });
}

EngineHandle::EngineHandle(core::Sender<EngineCommand> tx, std::shared_ptr<SharedState> shared, std::thread thread)
    : tx_(std::move(tx)), shared_(std::move(shared)), thread_(std::move(thread)) {}

EngineHandle EngineHandle::start(core::Settings settings, NotifyUi notify_ui) {
  return start(std::move(settings), std::move(notify_ui), default_engine_deps());
}

EngineHandle EngineHandle::start(core::Settings settings, NotifyUi notify_ui, EngineDeps deps) {
  auto [tx, rx] = core::unbounded<EngineCommand>();
  auto shared = std::make_shared<SharedState>();
  // `shared` is copied while the rest is moved, so thread and handle both own the state.
  auto thread = core::spawn_named("veilcaster-engine", [rx = std::move(rx), settings = std::move(settings), shared,
                                                        notify_ui = std::move(notify_ui),
                                                        deps = std::move(deps)]() mutable {
    engine_thread_main(std::move(rx), std::move(settings), std::move(shared), std::move(notify_ui), std::move(deps));
  });
  if (!thread) {
    core::fatal(fmt::format("engine thread: {}", thread.error()));
  }
  return EngineHandle(std::move(tx), std::move(shared), std::move(*thread));
}

EngineHandle& EngineHandle::operator=(EngineHandle&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first: assigning over a joinable std::thread calls
    // std::terminate.
    release();
    tx_ = std::move(other.tx_);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

EngineHandle::~EngineHandle() { release(); }

void EngineHandle::release() {
  // Stop goes out before the join, which would otherwise wait for an engine nobody told to end.
  if (tx_) (void)tx_.try_send(Stop{});
  if (thread_) {
    // A moved-from handle can still hold an empty std::thread, and joining that would throw.
    if (thread_->joinable()) thread_->join();
    thread_.reset();
  }
  tx_.reset();
  shared_.reset();
}

void EngineHandle::send(EngineCommand command) {
  if (tx_) (void)tx_.try_send(std::move(command));  // unbounded: fails only when the engine is gone
}

void EngineHandle::apply_settings(const core::Settings& settings) {
  // The command owns a copy, so the caller may change `settings` right after the call.
  send(UpdateSettings{std::make_unique<core::Settings>(settings)});
}

}  // namespace veilcaster::engine
