#include "core/app/connection_watch.h"

#include "core/connection/crash_watch.h"
#include "core/connection/traffic_stats.h"

namespace vpn_core {

ConnectionWatch::ConnectionWatch(App& app, EventSink emit, Clock& clock)
    : traffic_(clock, kTrafficStatsInterval, kTrafficStatsInterval,
               [&app, &clock, emit = std::move(emit)](std::stop_token stop) {
                 if (auto sample = take_traffic_sample(*app.manager, app.http_client, clock, std::move(stop))) {
                   emit_event(emit, kTrafficEvent, to_compact_json(traffic_sample_to_json(*sample)));
                 }
               }),
      crashes_(clock, kCrashWatchInterval, kCrashWatchInterval,
               [&app](std::stop_token) { watch_core_crashes(*app.manager); }) {}

}  // namespace vpn_core
