/*
 * Ends a running capture by setting its stop flag and stopping its recorder, and lets that duty
 * move between handles. A moved-from handle is Kind::None, on which release does nothing.
 */
#include <utility>

#include "veilcaster/media/capture.hpp"

namespace veilcaster::media {

StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

CaptureHandle::CaptureHandle(CaptureHandle&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::None)),
      stop_(std::move(other.stop_)),
      recorder_(std::move(other.recorder_)),
      trouble_(std::move(other.trouble_)) {}

CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept {
  if (this != &other) {
    // The capture held so far must be told to stop before its flag and recorder are overwritten,
    // or this handle could no longer end it.
    release();
    kind_ = std::exchange(other.kind_, Kind::None);
    stop_ = std::move(other.stop_);
    recorder_ = std::move(other.recorder_);
    trouble_ = std::move(other.trouble_);
  }
  return *this;
}

void CaptureHandle::release() noexcept {
  if (kind_ == Kind::None) return;
  if (stop_) stop_->store(true, std::memory_order_release);
  if (recorder_) {
    (void)recorder_->stop();  // a recorder that fails to stop is released all the same
    recorder_.reset();
  }
  stop_.reset();
  trouble_.reset();
  kind_ = Kind::None;
}

}  // namespace veilcaster::media
