#include "core/base/periodic_task.h"

#include <algorithm>

namespace vpn_core {

PeriodicTask::PeriodicTask(Clock& clock, Clock::Duration first_delay, Clock::Duration interval, Pass pass)
    : clock_(clock), interval_(std::max(interval, Clock::Duration(1))), pass_(std::move(pass)) {
  const Clock::TimePoint first_tick = clock_.now() + std::max(first_delay, Clock::Duration::zero());
  thread_ = std::jthread([this, first_tick](std::stop_token stop) { run(stop, first_tick); });
}

PeriodicTask::~PeriodicTask() { stop(); }

void PeriodicTask::request_stop() { thread_.request_stop(); }

void PeriodicTask::stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

Clock::TimePoint PeriodicTask::next_tick(Clock::TimePoint last_tick, Clock::Duration interval, Clock::TimePoint now) {
  Clock::TimePoint next = last_tick + interval;
  if (next < now) {
    const auto missed = (now - next + interval - Clock::Duration(1)) / interval;  // rounded up
    next += missed * interval;
  }
  return next;
}

void PeriodicTask::run(std::stop_token stop, Clock::TimePoint first_tick) {
  Clock::TimePoint tick = first_tick;
  while (clock_.sleep_until(tick, stop)) {
    pass_(stop);
    if (stop.stop_requested()) return;
    tick = next_tick(tick, interval_, clock_.now());
  }
}

}  // namespace vpn_core
