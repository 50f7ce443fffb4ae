/*
 * Keeps a count under one mutex and wakes the waiting producers when it falls.
 */
#include "desktop/page/bridge/event_backlog.h"

#include <algorithm>

namespace orvane {

void EventBacklog::queued() {
  std::lock_guard lock(mutex_);
  ++queued_;
}

void EventBacklog::done(std::size_t count) {
  if (count == 0) return;
  {
    std::lock_guard lock(mutex_);
    // Stops at zero, since the unsigned count would otherwise wrap.
    queued_ -= std::min(count, queued_);
  }
  drained_.notify_all();
}

std::size_t EventBacklog::size() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

bool EventBacklog::wait_below(std::size_t limit, std::stop_token stop) const {
  // No count is below 0, so a limit of 0 would wait until a stop; it is treated as 1.
  const std::size_t bound = limit == 0 ? 1 : limit;
  std::unique_lock lock(mutex_);
  return drained_.wait(lock, stop, [&] { return queued_ < bound; });
}

}  // namespace orvane
