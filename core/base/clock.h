#pragma once
// Monotonic time and sleeping, behind an interface so that timed background work can be driven by a test.
//
// steady_clock() is the real one. ManualClock stands still until the test advances it; its sleeps return only
// when the advanced time reaches their deadline or their stop token is triggered.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace vpn_core {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;
  // Blocks until the clock reaches the deadline or a stop is requested. Returns false when stopped.
  virtual bool sleep_until(TimePoint deadline, std::stop_token stop) = 0;
};

// The process-wide real clock (std::chrono::steady_clock).
Clock& steady_clock();

class ManualClock final : public Clock {
 public:
  // Starts at an arbitrary fixed point far from the epoch so that subtracting small durations stays valid.
  ManualClock();

  TimePoint now() const override;
  bool sleep_until(TimePoint deadline, std::stop_token stop) override;

  // Moves time forward and wakes the sleepers whose deadline has come.
  void advance(Duration step);

  // Waits (in real time, up to the limit) until at least `count` sleeps have begun since construction. Tests use
  // it to know that a background thread has reached its next sleep before advancing time.
  bool wait_for_sleeps_begun(std::size_t count, std::chrono::milliseconds real_limit) const;
  std::size_t sleeps_begun() const;

  // The earliest deadline among the threads sleeping right now.
  std::optional<TimePoint> next_deadline() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  TimePoint now_;
  std::size_t sleeps_begun_ = 0;
  std::multiset<TimePoint> sleeping_;  // deadlines of the current sleepers
};

}  // namespace vpn_core
