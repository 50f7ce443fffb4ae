#pragma once
// When a stored subscription is due for a refresh by the background task: never fetched, older than its interval
// (the provider's, capped at a week, or 12 hours), or still owing the probe for the panel's JSON variant; a failure
// recorded less than half an hour ago holds off everything but that probe.

#include <cstdint>

#include "core/storage/subscription.h"

namespace vpn_core {

inline constexpr std::uint64_t kRefreshErrorBackoffSecs = 1800;
inline constexpr std::uint64_t kDefaultRefreshIntervalSecs = 12 * 3600;
inline constexpr std::uint32_t kMaxRefreshIntervalHours = 168;

// Times are Unix seconds; a stored time later than now counts as no time passed.
bool subscription_refresh_due(std::uint64_t now_secs, bool provider_configs, const Subscription& subscription);

}  // namespace vpn_core
