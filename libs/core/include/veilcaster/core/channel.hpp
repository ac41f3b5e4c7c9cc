#pragma once
// Multi-producer multi-consumer channels, bounded or unbounded, and a select over several
// receivers with a deadline.
//
// A channel is disconnected for its receivers once every sender is gone (after the queued items
// have been taken) and for its senders once every receiver is gone.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "veilcaster/core/clock.hpp"

namespace veilcaster::core {

enum class RecvError { Empty, Disconnected };  // Empty also means "deadline passed"
enum class SendError { Full, Disconnected };

template <class T>
struct SendFailure {
  SendError reason;
  T item;  // handed back to the caller
};

namespace detail {

struct SelectWaiter {
  std::mutex mutex;
  std::condition_variable wake;
  bool signalled = false;
  void notify() {
    {
      std::lock_guard lock(mutex);
      signalled = true;
    }
    wake.notify_one();
  }
};

class ChannelCore {
 public:
  virtual ~ChannelCore() = default;
  // Ready for a receiver: an item is queued or no sender is left.
  bool ready() {
    std::lock_guard lock(mutex);
    return ready_locked();
  }
  void add_waiter(const std::shared_ptr<SelectWaiter>& waiter) {
    std::lock_guard lock(mutex);
    waiters.push_back(waiter);
  }
  void remove_waiter(const std::shared_ptr<SelectWaiter>& waiter) {
    std::lock_guard lock(mutex);
    std::erase(waiters, waiter);
  }

 protected:
  virtual bool ready_locked() const = 0;
  void notify_waiters_locked() {
    for (const auto& waiter : waiters) waiter->notify();
  }

  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::vector<std::shared_ptr<SelectWaiter>> waiters;
  std::size_t senders = 0;
  std::size_t receivers = 0;
};

template <class T>
class Channel final : public ChannelCore {
 public:
  explicit Channel(std::optional<std::size_t> capacity) : capacity_(capacity) {}

  void attach_sender() {
    std::lock_guard lock(mutex);
    ++senders;
  }
  void detach_sender() {
    std::lock_guard lock(mutex);
    if (--senders == 0) {
      not_empty.notify_all();
      notify_waiters_locked();
    }
  }
  void attach_receiver() {
    std::lock_guard lock(mutex);
    ++receivers;
  }
  void detach_receiver() {
    std::lock_guard lock(mutex);
    if (--receivers == 0) not_full.notify_all();
  }

  std::expected<void, SendFailure<T>> send(T item) {
    std::unique_lock lock(mutex);
    not_full.wait(lock, [&] { return receivers == 0 || !full_locked(); });
    if (receivers == 0) return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(item)});
    push_locked(std::move(item));
    return {};
  }

  std::expected<void, SendFailure<T>> try_send(T item) {
    std::lock_guard lock(mutex);
    if (receivers == 0) return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(item)});
    if (full_locked()) return std::unexpected(SendFailure<T>{SendError::Full, std::move(item)});
    push_locked(std::move(item));
    return {};
  }

  // Queues `item`, first removing the oldest queued items while the channel is full.
  // Returns how many items were dropped.
  std::expected<std::size_t, SendFailure<T>> send_drop_oldest(T item) {
    std::lock_guard lock(mutex);
    if (receivers == 0) return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(item)});
    std::size_t dropped = 0;
    while (full_locked()) {
      items_.pop_front();
      ++dropped;
    }
    push_locked(std::move(item));
    return dropped;
  }

  std::expected<T, RecvError> try_recv() {
    std::lock_guard lock(mutex);
    return pop_locked();
  }

  std::optional<T> recv() {
    std::unique_lock lock(mutex);
    not_empty.wait(lock, [&] { return !items_.empty() || senders == 0; });
    auto item = pop_locked();
    if (!item) return std::nullopt;
    return std::move(*item);
  }

  std::expected<T, RecvError> recv_until(TimePoint deadline) {
    std::unique_lock lock(mutex);
    not_empty.wait_until(lock, deadline, [&] { return !items_.empty() || senders == 0; });
    return pop_locked();
  }

  std::size_t size() {
    std::lock_guard lock(mutex);
    return items_.size();
  }
  bool senders_gone() {
    std::lock_guard lock(mutex);
    return senders == 0;
  }
  bool receivers_gone() {
    std::lock_guard lock(mutex);
    return receivers == 0;
  }

 private:
  bool ready_locked() const override { return !items_.empty() || senders == 0; }
  bool full_locked() const { return capacity_ && items_.size() >= *capacity_; }
  void push_locked(T item) {
    items_.push_back(std::move(item));
    not_empty.notify_one();
    notify_waiters_locked();
  }
  std::expected<T, RecvError> pop_locked() {
    if (items_.empty()) return std::unexpected(senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    T item = std::move(items_.front());
    items_.pop_front();
    not_full.notify_one();
    return item;
  }

  std::optional<std::size_t> capacity_;
  std::deque<T> items_;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {
    if (channel_) channel_->attach_sender();
  }
  Sender(const Sender& other) : Sender(other.channel_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
  }
  ~Sender() { reset(); }

  // Blocks while a bounded channel is full. Fails, handing the item back, when no receiver is left.
  std::expected<void, SendFailure<T>> send(T item) { return channel_->send(std::move(item)); }
  // Never blocks.
  std::expected<void, SendFailure<T>> try_send(T item) { return channel_->try_send(std::move(item)); }
  // Never blocks: drops the oldest queued items to make room. Returns how many were dropped.
  std::expected<std::size_t, SendFailure<T>> send_drop_oldest(T item) {
    return channel_->send_drop_oldest(std::move(item));
  }
  bool is_disconnected() const { return !channel_ || channel_->receivers_gone(); }
  std::size_t queued() const { return channel_ ? channel_->size() : 0; }
  explicit operator bool() const { return channel_ != nullptr; }
  void reset() {
    if (channel_) channel_->detach_sender();
    channel_.reset();
  }

 private:
  std::shared_ptr<detail::Channel<T>> channel_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {
    if (channel_) channel_->attach_receiver();
  }
  Receiver(const Receiver& other) : Receiver(other.channel_) {}
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
  }
  ~Receiver() { reset(); }

  // Blocks until an item arrives; nullopt once the channel is empty and every sender is gone.
  std::optional<T> recv() { return channel_->recv(); }
  std::expected<T, RecvError> try_recv() { return channel_->try_recv(); }
  // Empty when the deadline passed first.
  std::expected<T, RecvError> recv_until(TimePoint deadline) { return channel_->recv_until(deadline); }
  std::expected<T, RecvError> recv_for(Duration timeout) { return recv_until(SteadyClock::now() + timeout); }
  // Every sender is gone and nothing is queued: the channel can never yield again.
  bool is_closed() const { return !channel_ || (channel_->senders_gone() && channel_->size() == 0); }
  std::size_t queued() const { return channel_ ? channel_->size() : 0; }
  explicit operator bool() const { return channel_ != nullptr; }
  void reset() {
    if (channel_) channel_->detach_receiver();
    channel_.reset();
  }
  std::shared_ptr<detail::ChannelCore> core() const { return channel_; }

 private:
  std::shared_ptr<detail::Channel<T>> channel_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto channel = std::make_shared<detail::Channel<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(channel), Receiver<T>(channel)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto channel = std::make_shared<detail::Channel<T>>(std::nullopt);
  return {Sender<T>(channel), Receiver<T>(channel)};
}

// Waits on several receivers at once. A receiver counts as ready when it holds an item or all
// its senders are gone; callers that must not spin on a closed channel leave it out.
class Select {
 public:
  template <class T>
  std::size_t add(const Receiver<T>& receiver) {
    cores_.push_back(receiver.core());
    return cores_.size() - 1;
  }
  // The index of one ready receiver, chosen at random among the ready ones, or nullopt when
  // none became ready before the deadline.
  std::optional<std::size_t> wait_until(TimePoint deadline);
  std::optional<std::size_t> try_ready();

 private:
  std::vector<std::shared_ptr<detail::ChannelCore>> cores_;
};

}  // namespace veilcaster::core
