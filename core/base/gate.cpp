/*
 * Passes one permit around through a flag under a mutex: acquirers set it, and a permit's release
 * clears it and wakes the waiters, which compete for it again.
 */
#include "core/base/gate.h"

namespace vpn_core {

void Gate::Permit::release() {
  if (Gate* gate = std::exchange(gate_, nullptr)) gate->give_back();
}

std::optional<Gate::Permit> Gate::try_acquire() {
  std::lock_guard lock(mutex_);
  if (held_) return std::nullopt;
  held_ = true;
  return Permit(this);
}

std::optional<Gate::Permit> Gate::acquire(std::chrono::milliseconds limit, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  const bool free = released_.wait_for(lock, stop, limit, [&] { return !held_; });
  --waiting_;
  // The flag decides, not the clock: a permit found free just as the limit passes is still taken.
  if (!free) return std::nullopt;
  held_ = true;
  return Permit(this);
}

bool Gate::is_held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t Gate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void Gate::give_back() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

}  // namespace vpn_core
