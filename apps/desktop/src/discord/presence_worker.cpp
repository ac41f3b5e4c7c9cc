/*
 * A message replaces desired_, and apply() then compares it with applied_ and the state of the
 * connection to decide whether to connect, set or clear. An ended wait runs the same comparison,
 * so a failed attempt is repeated without a new message arriving.
 */
#include "discord/presence_worker.hpp"

#include "discord/activity.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::discord {
namespace {

constexpr std::string_view kTarget = "veilcaster::discord";

}  // namespace

std::int64_t unix_millis_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : millis;
}

PresenceWorker::PresenceWorker(PresenceConfig config, const core::Clock& clock)
    : config_(std::move(config)), clock_(clock), next_attempt_(clock.now()) {}

std::optional<core::TimePoint> PresenceWorker::wait_deadline() const {
  const auto now = clock_.now();
  // Compared by subtraction, since now + wait could overflow the clock's range.
  if (now > core::TimePoint::max() - config_.wait) return std::nullopt;
  return now + config_.wait;
}

void PresenceWorker::on_message(PresenceMessage message) {
  desired_ = std::move(message);
  apply();
}

void PresenceWorker::on_wait_ended() { apply(); }

void PresenceWorker::on_channel_closed() { connection_.reset(); }

void PresenceWorker::apply() {
  if (!desired_) {
    if (connection_) (void)connection_->clear_activity();  // closed either way
    connection_.reset();
    applied_.reset();
    return;
  }
  if (!connection_) {
    // Messages that arrive during the pause only update desired_; the first call after it connects
    // and sends the newest one.
    if (clock_.now() < next_attempt_) return;
    auto opened = IpcConnection::open(config_.app_id, config_.ipc);
    if (!opened) {
      next_attempt_ = clock_.now() + config_.retry;
      return;
    }
    connection_.emplace(std::move(*opened));
    VC_LOG_INFO(kTarget, "Discord-Status verbunden");
    // applied_ speaks only for the current connection, so what an earlier one was sent must not
    // count here.
    applied_.reset();
  } else if (applied_ == desired_) {
    return;
  }
  if (connection_->set_activity(activity_json(*desired_, config_.started_at_ms, config_.site_url))) {
    applied_ = desired_;
  } else {
    // A connection the client closed shows up here; a new one follows after the pause.
    connection_.reset();
    next_attempt_ = clock_.now() + config_.retry;
  }
}

}  // namespace veilcaster::discord
