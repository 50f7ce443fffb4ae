#include "core/app/connection_watch.h"

#include "core/connection/crash_watch.h"
#include "core/connection/traffic_stats.h"

namespace vpn_core {

ConnectionWatch::ConnectionWatch(App& app, EventSink emit, Clock& clock)
    : traffic_(clock, kTrafficStatsInterval, kTrafficStatsInterval,
               [&app, &clock, emit = std::move(emit)](std::stop_token stop) {
                 poll_traffic_stats(*app.manager, app.http_client, emit, clock, std::move(stop));
               }),
      crashes_(clock, kCrashWatchInterval, kCrashWatchInterval,
               [&app](std::stop_token) { watch_core_crashes(*app.manager); }) {}

}  // namespace vpn_core
