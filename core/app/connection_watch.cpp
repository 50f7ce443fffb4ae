/*
 * Wraps two repeated passes over the manager in PeriodicTasks, one sampling traffic for the event
 * sink and one looking for crashed cores; ConnectionWatch owns both.
 */
#include "core/app/connection_watch.h"

#include "core/connection/crash_watch.h"
#include "core/connection/traffic_stats.h"

namespace vpn_core {

std::unique_ptr<PeriodicTask> start_traffic_stats(App& app, EventSink emit, Clock& clock) {
  return std::make_unique<PeriodicTask>(
      clock, kTrafficStatsInterval, kTrafficStatsInterval,
      [&app, &clock, emit = std::move(emit)](std::stop_token stop) {
        // A pass without a sample sends no event. The stop token goes along so that the sampling
        // can notice a stop.
        if (auto sample = take_traffic_sample(*app.manager, app.http_client, clock, std::move(stop))) {
          emit_event(emit, kTrafficEvent, to_compact_json(traffic_sample_to_json(*sample)));
        }
      });
}

std::unique_ptr<PeriodicTask> start_crash_watch(App& app, Clock& clock) {
  return std::make_unique<PeriodicTask>(clock, kCrashWatchInterval, kCrashWatchInterval,
                                        [&app](std::stop_token) { watch_core_crashes(*app.manager); });
}

ConnectionWatch::ConnectionWatch(App& app, EventSink emit, Clock& clock)
    : traffic_(start_traffic_stats(app, std::move(emit), clock)), crashes_(start_crash_watch(app, clock)) {}

}  // namespace vpn_core
