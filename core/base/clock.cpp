/*
 * Provides real time and manually driven time behind one interface. ManualClock guards its time,
 * its count of begun sleeps and its pending deadlines with one mutex, and both sleepers and
 * waiting tests listen on one condition variable.
 */
#include "core/base/clock.h"

namespace vpn_core {

namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }

  bool sleep_until(TimePoint deadline, std::stop_token stop) override {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // Nothing notifies this local variable, and the constant false sends spurious wakeups back to
    // waiting, so only the deadline or the stop token ends the sleep.
    woken.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

ManualClock::ManualClock() : now_(TimePoint{} + std::chrono::hours(24 * 365)) {}

Clock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualClock::sleep_until(TimePoint deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++sleeps_begun_;
  const auto slot = sleeping_.insert(deadline);
  changed_.notify_all();
  // The deadline is on this clock, not on real time: the test that owns the clock decides when it comes.
  const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
  // Erasing by iterator removes this sleeper's entry alone, even when another sleeper has an equal
  // deadline.
  sleeping_.erase(slot);
  changed_.notify_all();
  // A deadline already reached gives true even if a stop was requested too.
  return reached;
}

void ManualClock::advance(Duration step) {
  std::lock_guard lock(mutex_);
  now_ += step;
  changed_.notify_all();
}

bool ManualClock::wait_for_sleeps_begun(std::size_t count, std::chrono::milliseconds real_limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, real_limit, [&] { return sleeps_begun_ >= count; });
}

std::size_t ManualClock::sleeps_begun() const {
  std::lock_guard lock(mutex_);
  return sleeps_begun_;
}

std::optional<Clock::TimePoint> ManualClock::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (sleeping_.empty()) return std::nullopt;
  return *sleeping_.begin();
}

}  // namespace vpn_core
