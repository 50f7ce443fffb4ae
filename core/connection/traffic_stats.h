#pragma once
// Traffic statistics: the totals of the connection's outbound counters, read from Xray's metrics listener, and
// the speeds since the previous sample. The application reads a sample once a second and shows it to the page.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/connection/manager.h"
#include "core/net/http_client.h"

namespace vpn_core {

inline constexpr auto kTrafficStatsInterval = std::chrono::seconds(1);
inline constexpr auto kMetricsRequestLimit = std::chrono::seconds(2);

struct TrafficTotals {
  std::uint64_t uplink = 0;
  std::uint64_t downlink = 0;
  bool operator==(const TrafficTotals&) const = default;
};

struct TrafficSample {
  std::uint64_t upload_speed = 0;
  std::uint64_t download_speed = 0;
  std::uint64_t uploaded = 0;
  std::uint64_t downloaded = 0;
  bool operator==(const TrafficSample&) const = default;
};

OrderedJson traffic_sample_to_json(const TrafficSample& sample);

// The sums of "uplink" and "downlink" over the tags of the metrics document's "stats"."outbound"; anything
// missing or not a non-negative integer adds nothing, and the sums saturate.
TrafficTotals sum_traffic(const Json& metrics, const std::vector<std::string>& tags);

// Bytes per second since the baseline; zero without a baseline, when a total went down (the core restarted its
// counters) or when less than 50 ms passed.
TrafficSample traffic_sample(const StatsBaseline& baseline, const TrafficTotals& totals, Clock::TimePoint now);

// One pass: reads the counters of the connected connection and moves its baseline. Nothing when not connected,
// without a metrics port, on any failure of the request, or when the connection changed meanwhile.
std::optional<TrafficSample> take_traffic_sample(Manager& manager, const HttpClient& client, Clock& clock,
                                                 std::stop_token stop = {});

}  // namespace vpn_core
