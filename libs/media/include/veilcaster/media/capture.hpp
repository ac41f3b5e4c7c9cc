#pragma once
// What the engine asks of a capture source, and the handle through which it stops one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "veilcaster/core/error.hpp"

namespace veilcaster::media {

// Built by the engine from the settings. Only the test pattern draws at width × height; display
// and window capture use only fps.
struct CaptureRequest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 30;
};

// Shared between a capture's handle and each thread it started; false until the capture is
// released. It publishes no other data.
using StopFlag = std::shared_ptr<std::atomic<bool>>;
StopFlag make_stop_flag();
inline bool stop_requested(const StopFlag& flag) { return flag->load(std::memory_order_acquire); }

// What a running capture reports of its source: the failure that has kept it from delivering
// pictures for a while (a captured window that was closed), or nothing while it delivers.
// Written by the capture thread, read by the engine, which shows it to the user.
class CaptureTrouble {
 public:
  void report(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    text_.reset();
  }
  std::optional<std::string> current() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

// A recorder that streams a monitor and must be told to stop when its capture is released.
class StreamRecorder {
 public:
  virtual ~StreamRecorder() = default;
  virtual core::Status stop() = 0;
};

// The running capture as the engine holds it. Releasing it (or destroying it, or assigning
// another capture over it) sets the stop flag, and for a stream stops and frees the recorder.
// The capture threads are never joined: each ends at its next check of the flag, and may still
// deliver one frame before it does.
class CaptureHandle {
 public:
  enum class Kind : std::uint8_t { None, Thread, Stream, Camera, Pattern };

  CaptureHandle() = default;  // None: no capture runs
  static CaptureHandle thread(StopFlag stop) { return {Kind::Thread, std::move(stop), nullptr}; }
  // A thread that reports what keeps it from delivering pictures.
  static CaptureHandle reporting_thread(StopFlag stop, std::shared_ptr<const CaptureTrouble> trouble) {
    CaptureHandle handle{Kind::Thread, std::move(stop), nullptr};
    handle.trouble_ = std::move(trouble);
    return handle;
  }
  static CaptureHandle stream(std::unique_ptr<StreamRecorder> recorder, StopFlag stop) {
    return {Kind::Stream, std::move(stop), std::move(recorder)};
  }
  static CaptureHandle camera(StopFlag stop) { return {Kind::Camera, std::move(stop), nullptr}; }
  static CaptureHandle pattern(StopFlag stop) { return {Kind::Pattern, std::move(stop), nullptr}; }

  CaptureHandle(CaptureHandle&& other) noexcept;
  CaptureHandle& operator=(CaptureHandle&& other) noexcept;
  CaptureHandle(const CaptureHandle&) = delete;
  CaptureHandle& operator=(const CaptureHandle&) = delete;
  ~CaptureHandle() { release(); }

  Kind kind() const { return kind_; }
  // The failure its capture thread reports now, if it reports any.
  std::optional<std::string> trouble() const { return trouble_ ? trouble_->current() : std::nullopt; }

  // Stops the capture; the handle is None afterwards. Releasing None does nothing.
  void release() noexcept;

 private:
  CaptureHandle(Kind kind, StopFlag stop, std::unique_ptr<StreamRecorder> recorder)
      : kind_(kind), stop_(std::move(stop)), recorder_(std::move(recorder)) {}

  Kind kind_ = Kind::None;
  StopFlag stop_;
  std::unique_ptr<StreamRecorder> recorder_;
  std::shared_ptr<const CaptureTrouble> trouble_;
};

}  // namespace veilcaster::media
