#pragma once
// BroadcastChannel<T>: a fixed-capacity ring that every receiver reads on its own.
//
// - A receiver sees only the values sent after it subscribed, in the order they were sent.
// - Sending never waits for receivers: the ring keeps the `capacity` most recent values, overwriting the oldest.
//   A receiver that fell further behind is told how many values it lost (RecvError::Lagged with the count) and
//   its next receive continues with the oldest value still kept.
// - A send with no receiver fails and the value is dropped.
// - BroadcastChannel is the sending side: copies are handles on one channel, and when the last sending handle is
//   destroyed, or close() is called, the channel closes. Receivers then drain what is left and get Closed.
//
// All operations take one brief lock; the waits have a time limit and a stop token.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/base/wait_outcome.h"

namespace vpn_core {

struct RecvError {
  enum class Kind {
    Lagged,    // `missed` values were overwritten before this receiver read them; receiving again goes on
    Empty,     // try_recv only: nothing new yet
    TimedOut,  // recv only: the time limit passed
    Stopped,   // recv only: the stop token was triggered
    Closed,    // the channel is closed and this receiver has read everything that was kept
  };
  Kind kind;
  std::uint64_t missed = 0;
};

template <typename T>
class BroadcastReceiver;

template <typename T>
class BroadcastChannel {
 public:
  // A capacity of 0 is raised to 1.
  explicit BroadcastChannel(std::size_t capacity) : state_(std::make_shared<State>(capacity == 0 ? 1 : capacity)) {
    state_->senders = 1;
  }

  BroadcastChannel(const BroadcastChannel& other) : state_(other.state_) { add_sender(); }
  BroadcastChannel& operator=(const BroadcastChannel& other) {
    if (this != &other) {
      drop_sender();
      state_ = other.state_;
      add_sender();
    }
    return *this;
  }
  // A moved-from handle is empty: it sends nothing and closing it does nothing.
  BroadcastChannel(BroadcastChannel&& other) noexcept : state_(std::move(other.state_)) {}
  BroadcastChannel& operator=(BroadcastChannel&& other) noexcept {
    if (this != &other) {
      drop_sender();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~BroadcastChannel() { drop_sender(); }

  std::size_t capacity() const { return state_ ? state_->ring.size() : 0; }

  // Stores the value for every current receiver and wakes them. Returns false, dropping the value, when there is
  // no receiver or the channel is closed.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed || state_->receivers == 0) return false;
      state_->ring[state_->next_sequence % state_->ring.size()] = std::move(value);
      ++state_->next_sequence;
    }
    state_->sent.notify_all();
    return true;
  }

  // A receiver of the values sent from now on. Not on a moved-from handle.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

  // Closes the channel for every handle at once.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->sent.notify_all();
  }

 private:
  friend class BroadcastReceiver<T>;

  struct State {
    explicit State(std::size_t capacity) : ring(capacity) {}
    std::mutex mutex;
    std::condition_variable_any sent;
    std::vector<std::optional<T>> ring;  // value with sequence number s sits at s % capacity
    std::uint64_t next_sequence = 0;     // sequence number of the next value sent
    std::size_t receivers = 0;
    std::size_t senders = 0;
    bool closed = false;

    std::uint64_t oldest_kept() const { return next_sequence > ring.size() ? next_sequence - ring.size() : 0; }
  };

  void add_sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  void drop_sender() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
      if (last) state_->closed = true;
    }
    if (last) state_->sent.notify_all();
    state_.reset();
  }

  std::shared_ptr<State> state_;
};

template <typename T>
class BroadcastReceiver {
  using State = typename BroadcastChannel<T>::State;

 public:
  // A moved-from receiver must not be used again.
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  BroadcastReceiver(BroadcastReceiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      unsubscribe();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  ~BroadcastReceiver() { unsubscribe(); }

  // The next value, without waiting.
  std::expected<T, RecvError> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (auto lagged = lag_locked()) return std::unexpected(*lagged);
    if (auto taken = take_locked()) return std::move(*taken);
    if (state_->closed) return std::unexpected(RecvError{RecvError::Kind::Closed});
    return std::unexpected(RecvError{RecvError::Kind::Empty});
  }

  // The next value, waiting for one up to the time limit.
  std::expected<T, RecvError> recv(std::chrono::milliseconds limit, std::stop_token stop = {}) {
    std::unique_lock lock(state_->mutex);
    state_->sent.wait_for(lock, stop, limit, [&] { return next_ != state_->next_sequence || state_->closed; });
    if (auto lagged = lag_locked()) return std::unexpected(*lagged);
    if (auto taken = take_locked()) return std::move(*taken);
    if (state_->closed) return std::unexpected(RecvError{RecvError::Kind::Closed});
    return std::unexpected(RecvError{stop.stop_requested() ? RecvError::Kind::Stopped : RecvError::Kind::TimedOut});
  }

 private:
  friend class BroadcastChannel<T>;

  explicit BroadcastReceiver(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    next_ = state_->next_sequence;
  }

  // Reports and skips the values this receiver lost to overwriting.
  std::optional<RecvError> lag_locked() {
    const std::uint64_t oldest = state_->oldest_kept();
    if (next_ >= oldest) return std::nullopt;
    const std::uint64_t missed = oldest - next_;
    next_ = oldest;
    return RecvError{RecvError::Kind::Lagged, missed};
  }

  // The value at this receiver's position; lag_locked() has moved the position into the kept range.
  std::optional<T> take_locked() {
    if (next_ == state_->next_sequence) return std::nullopt;
    const auto& slot = state_->ring[next_ % state_->ring.size()];
    ++next_;
    return slot;
  }

  void unsubscribe() {
    const std::shared_ptr<State> state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
    --state->receivers;
  }

  std::shared_ptr<State> state_;
  std::uint64_t next_ = 0;
};

}  // namespace vpn_core
