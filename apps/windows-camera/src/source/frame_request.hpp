#pragma once
// The channel from a media stream to its frame thread: unbounded, first in first out, one sender
// and one receiver. Either end going away closes it: the receiver sees the end of the messages,
// the sender's next send fails.

#include <unknwn.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "com/com_ptr.hpp"

namespace veilcaster::camera {

// Produce one sample (carrying the caller's token, when there is one), or end the thread.
struct FrameRequest {
  static FrameRequest sample(ComPtr<IUnknown> token) { return {false, std::move(token)}; }
  static FrameRequest stop() { return {true, nullptr}; }

  bool is_stop;
  ComPtr<IUnknown> token;
};

namespace detail {
struct RequestQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<FrameRequest> items;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

class RequestSender {
 public:
  explicit RequestSender(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  RequestSender(RequestSender&&) noexcept = default;
  // The replaced end closes its channel when `other` goes.
  RequestSender& operator=(RequestSender&& other) noexcept {
    queue_.swap(other.queue_);
    return *this;
  }
  ~RequestSender() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->sender_alive = false;
    queue_->ready.notify_all();
  }

  // False when the receiver is gone; the request is then dropped.
  bool send(FrameRequest request) {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->receiver_alive) return false;
    queue_->items.push_back(std::move(request));
    queue_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

class RequestReceiver {
 public:
  explicit RequestReceiver(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  RequestReceiver(RequestReceiver&&) noexcept = default;
  RequestReceiver& operator=(RequestReceiver&& other) noexcept {
    queue_.swap(other.queue_);
    return *this;
  }
  ~RequestReceiver() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_alive = false;
    queue_->items.clear();
  }

  // The next request; nothing once the sender is gone and every request has been taken.
  std::optional<FrameRequest> receive() {
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait(lock, [&] { return !queue_->items.empty() || !queue_->sender_alive; });
    if (queue_->items.empty()) return std::nullopt;
    FrameRequest request = std::move(queue_->items.front());
    queue_->items.pop_front();
    return request;
  }

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

inline std::pair<RequestSender, RequestReceiver> make_request_channel() {
  auto queue = std::make_shared<detail::RequestQueue>();
  return {RequestSender(queue), RequestReceiver(queue)};
}

}  // namespace veilcaster::camera
