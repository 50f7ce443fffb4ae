/*
 * Callers add to shared counters through note, and one worker thread waits for a threshold, then
 * for quiet, before it runs the give-back function. That function runs without the mutex, so note
 * is not held up by it.
 */
#include "desktop/page/bridge/heap_return.h"

#include "platform/heap_tuning.h"

namespace orvane {

HeapReturn::HeapReturn(vpn_core::Clock& clock, std::function<void()> give_back)
    : clock_(clock),
      give_back_(give_back ? std::move(give_back) : std::function<void()>(platform::return_free_memory)),
      last_(clock.now()),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

HeapReturn::~HeapReturn() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void HeapReturn::note(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  bytes_ += bytes;
  ++calls_;
  last_ = clock_.now();
  if (worth_returning()) wanted_.notify_one();
}

void HeapReturn::run(std::stop_token stop) {
  for (;;) {
    vpn_core::Clock::TimePoint quiet_from;
    {
      std::unique_lock lock(mutex_);
      if (!wanted_.wait(lock, stop, [this] { return worth_returning(); })) return;
      quiet_from = last_ + kQuietBeforeReturn;
    }
    // Every call meanwhile moves the quiet moment on.
    for (;;) {
      // A note during the sleep extends it: after notes at 0 s and 2 s, the wake at 3 s goes back
      // to sleep until 5 s.
      if (!clock_.sleep_until(quiet_from, stop)) return;
      std::lock_guard lock(mutex_);
      if (clock_.now() >= last_ + kQuietBeforeReturn) {
        // Reset under the lock that covered the check, so no note in between is lost.
        bytes_ = 0;
        calls_ = 0;
        break;
      }
      quiet_from = last_ + kQuietBeforeReturn;
    }
    give_back_();
  }
}

}  // namespace orvane
