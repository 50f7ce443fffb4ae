/*
 * Decides from a subscription's stored times, error and probe state whether to refresh it now,
 * without changing any of them.
 */
#include "core/import/refresh_schedule.h"

#include <algorithm>

namespace vpn_core {
namespace {

// Unsigned subtraction would wrap for a later `then`, making a fresh subscription look long
// overdue.
std::uint64_t elapsed(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// Zero hours means the default, not a constant refresh; 500 hours is cut to 168, giving 604800
// seconds.
std::uint64_t interval_secs(const Subscription& subscription) {
  const auto hours = subscription.update_interval_hours;
  if (!hours || *hours == 0) return kDefaultRefreshIntervalSecs;
  return std::uint64_t{std::min(*hours, kMaxRefreshIntervalHours)} * 3600;
}

bool json_probe_owed(bool provider_configs, const Subscription& subscription) {
  return provider_configs && subscription.format == SubscriptionFormat::Links && !subscription.json_probed;
}

}  // namespace

bool subscription_refresh_due(std::uint64_t now_secs, bool provider_configs, const Subscription& subscription) {
  const bool backing_off = subscription.last_error && subscription.last_attempt_at &&
                           elapsed(now_secs, *subscription.last_attempt_at) < kRefreshErrorBackoffSecs;
  if (!backing_off) {
    if (!subscription.updated_at) return true;
    if (elapsed(now_secs, *subscription.updated_at) >= interval_secs(subscription)) return true;
  }
  return json_probe_owed(provider_configs, subscription);
}

}  // namespace vpn_core
