/*
 * Wraps an EngineHandle in the EngineLink interface by forwarding each call to it. start_engine
 * goes through link_engine, so both ways of making a link give the same wrapper.
 */
#include "view/engine_link.hpp"

namespace veilcaster::view {
namespace {

class HandleLink final : public EngineLink {
 public:
  explicit HandleLink(engine::EngineHandle handle) : handle_(std::move(handle)) {}
  void send(engine::EngineCommand command) override { handle_.send(std::move(command)); }
  void apply_settings(const core::Settings& settings) override { handle_.apply_settings(settings); }
  std::shared_ptr<engine::SharedState> shared() const override { return handle_.shared_ptr(); }

 private:
  // Owned by value, so releasing the link also destroys the handle.
  engine::EngineHandle handle_;
};

}  // namespace

std::unique_ptr<EngineLink> start_engine(core::Settings settings, engine::NotifyUi notify_ui) {
  return link_engine(engine::EngineHandle::start(std::move(settings), std::move(notify_ui)));
}

std::unique_ptr<EngineLink> link_engine(engine::EngineHandle handle) {
  return std::make_unique<HandleLink>(std::move(handle));
}

}  // namespace veilcaster::view
