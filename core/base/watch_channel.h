#pragma once
// WatchChannel<T>: one current value with a version counter. Senders replace or modify the value; receivers
// wait, with a time limit and a stop token, until the version moves past the one they last saw. Intermediate
// values are not queued: a receiver that wakes sees only the latest one.
//
// The channel object is the sending side. Receivers share its state, so they may outlive it: when the channel is
// destroyed (or close() is called) waiting receivers wake with WaitEnd::Closed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "core/base/wait_outcome.h"

namespace vpn_core {

template <typename T>
class WatchChannel {
  struct State {
    explicit State(T initial) : value(std::move(initial)) {}
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    T value;
    std::uint64_t version = 0;
    bool closed = false;
  };

 public:
  // Copies start from the same seen version; a moved-from receiver must not be used again.
  class Receiver {
   public:
    // The version this receiver last saw; a wait returns once the channel's version differs from it.
    std::uint64_t seen_version() const { return seen_; }

    bool has_changed() const {
      std::lock_guard lock(state_->mutex);
      return state_->version != seen_;
    }

    // Waits until a value newer than the last seen one is sent. Does not mark it seen: call
    // get_and_mark_seen() or borrow_and_mark_seen() for that.
    std::expected<void, WaitEnd> changed(std::chrono::milliseconds limit, std::stop_token stop = {}) {
      std::unique_lock lock(state_->mutex);
      return wait_locked(lock, limit, stop, [&] { return state_->version != seen_; });
    }

    // Waits until the current value satisfies the predicate (checked at once, then at every change) and marks
    // that version seen. The predicate runs under the channel's lock: keep it short and do not touch the channel.
    template <typename Predicate>
    std::expected<T, WaitEnd> wait_for(Predicate&& predicate, std::chrono::milliseconds limit,
                                       std::stop_token stop = {}) {
      std::unique_lock lock(state_->mutex);
      auto ready = wait_locked(lock, limit, stop, [&] { return static_cast<bool>(predicate(state_->value)); });
      if (!ready) return std::unexpected(ready.error());
      seen_ = state_->version;
      return state_->value;
    }

    T get_and_mark_seen() {
      std::lock_guard lock(state_->mutex);
      seen_ = state_->version;
      return state_->value;
    }

    template <typename Visitor>
    decltype(auto) borrow_and_mark_seen(Visitor&& visitor) {
      std::lock_guard lock(state_->mutex);
      seen_ = state_->version;
      return std::forward<Visitor>(visitor)(std::as_const(state_->value));
    }

    T get() const {
      std::lock_guard lock(state_->mutex);
      return state_->value;
    }

   private:
    friend class WatchChannel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {
      std::lock_guard lock(state_->mutex);
      seen_ = state_->version;
    }

    template <typename Ready>
    std::expected<void, WaitEnd> wait_locked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit,
                                             std::stop_token& stop, Ready ready) {
      state_->changed.wait_for(lock, stop, limit, [&] { return ready() || state_->closed; });
      if (ready()) return {};
      if (state_->closed) return std::unexpected(WaitEnd::Closed);
      return std::unexpected(stop.stop_requested() ? WaitEnd::Stopped : WaitEnd::TimedOut);
    }

    std::shared_ptr<State> state_;
    std::uint64_t seen_ = 0;
  };

  explicit WatchChannel(T initial) : state_(std::make_shared<State>(std::move(initial))) {}
  ~WatchChannel() { close(); }

  WatchChannel(const WatchChannel&) = delete;
  WatchChannel& operator=(const WatchChannel&) = delete;

  // A receiver that has seen the current value.
  Receiver subscribe() const { return Receiver(state_); }

  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Calls the visitor with the current value under the channel's lock and returns what it returns. Keep it short
  // and do not call back into the channel from it.
  template <typename Visitor>
  decltype(auto) borrow(Visitor&& visitor) const {
    std::lock_guard lock(state_->mutex);
    return std::forward<Visitor>(visitor)(std::as_const(state_->value));
  }

  std::uint64_t version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }

  // Replaces the value, raises the version and wakes the receivers, even when the new value equals the old one.
  void send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->changed.notify_all();
  }

  // Lets the modifier change the value in place; only when it returns true is the version raised and are the
  // receivers woken. Returns what the modifier returned.
  template <typename Modifier>
  requires std::is_invocable_r_v<bool, Modifier, T&>
  bool send_if_modified(Modifier&& modifier) {
    bool modified = false;
    {
      std::lock_guard lock(state_->mutex);
      modified = std::forward<Modifier>(modifier)(state_->value);
      if (modified) ++state_->version;
    }
    if (modified) state_->changed.notify_all();
    return modified;
  }

  // Wakes every waiting receiver with WaitEnd::Closed (unless its condition already holds). The value stays
  // readable.
  void close() {
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vpn_core
