#pragma once
// PeriodicTask: runs a pass on its own thread at first_delay after start, then on every interval after that.
//
// Ticks lie on a fixed grid (start + first_delay + k * interval). A pass that overruns one or more ticks makes
// the task skip them: the next pass runs at the first grid point after the overrunning pass ended, so there is
// never a burst of catch-up passes. A stop request wakes the sleeping thread at once; a running pass sees it
// through the stop token it is given. Destroying the task stops it and waits for the current pass to end.

#include <functional>
#include <stop_token>
#include <thread>

#include "core/base/clock.h"

namespace vpn_core {

class PeriodicTask {
 public:
  using Pass = std::function<void(std::stop_token)>;

  // The clock must outlive the task. An interval of zero or less is raised to one clock tick.
  PeriodicTask(Clock& clock, Clock::Duration first_delay, Clock::Duration interval, Pass pass);
  ~PeriodicTask();

  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  void request_stop();
  // Requests a stop and waits for the thread to end. Must not be called from inside a pass.
  void stop();

  // The tick after `last_tick` for a pass that ended at `now`: the first point of the grid through `last_tick`
  // that is later than `last_tick` and not earlier than `now`.
  static Clock::TimePoint next_tick(Clock::TimePoint last_tick, Clock::Duration interval, Clock::TimePoint now);

 private:
  void run(std::stop_token stop, Clock::TimePoint first_tick);

  Clock& clock_;
  Clock::Duration interval_;
  Pass pass_;
  std::jthread thread_;  // started in the constructor's body, once everything above is set
};

}  // namespace vpn_core
