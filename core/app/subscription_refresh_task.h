#pragma once
// The background refresh of subscriptions: 5 s after start and then every half hour (ticks missed while the
// program was held up are skipped), every subscription that is due is refreshed, and after a tick with at least
// one success the page is sent the new library as "vpn://library".

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

#include "core/app/app.h"
#include "core/app/events.h"
#include "core/base/clock.h"
#include "core/base/periodic_task.h"

namespace vpn_core {

inline constexpr std::chrono::seconds kSubscriptionRefreshFirstDelay{5};
inline constexpr std::chrono::seconds kSubscriptionRefreshInterval{1800};

// One tick: with autoUpdateSubscriptions on, refreshes the due subscriptions one at a time under
// subscriptions_lock and answers the number of successes; then, when there were any, emits the library. A stop
// request ends the tick after the refresh under way. Never fails.
std::uint64_t run_subscription_refresh_tick(App& app, const EventSink& emit_event, std::stop_token stop = {});

// Starts the task on its own thread; destroying it stops the task and waits for a running tick.
std::unique_ptr<PeriodicTask> start_subscription_refresh_task(std::shared_ptr<App> app, Clock& clock,
                                                              EventSink emit_event);

}  // namespace vpn_core
