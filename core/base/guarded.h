#pragma once
// A value that is only reached under its own mutex: `auto store = app.store_lock.lock(); store->profiles...`.
// Locks held through it are meant to be brief (a copy, a change and its save), never across a network wait.

#include <mutex>
#include <optional>
#include <utility>

namespace vpn_core {

template <typename T>
class Guarded {
 public:
  class Access {
   public:
    T* operator->() { return value_; }
    T& operator*() { return *value_; }

   private:
    friend class Guarded;
    Access(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Access lock() { return Access(std::unique_lock(mutex_), value_); }
  // Without waiting: the access when the mutex was free, nothing while someone else holds it.
  std::optional<Access> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Access(std::move(lock), value_);
  }
  T copy() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace vpn_core
