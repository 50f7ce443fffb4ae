#pragma once
// A single-use countdown that threads wait on, as std::latch, on a mutex and a condition variable. std::latch
// waits through libstdc++'s atomic wait, which on Windows (MinGW, no futex) can miss the last count_down and
// sleep for ever; a condition variable waited on under its mutex cannot.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vpn_core {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) reached_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  std::ptrdiff_t count_;
};

}  // namespace vpn_core
