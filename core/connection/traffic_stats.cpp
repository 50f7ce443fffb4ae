/*
 * Turns the core's running byte counters into totals and speeds. take_traffic_sample copies what
 * it needs under the state lock, fetches the metrics over loopback HTTP with the lock released,
 * sums the counters and locks again to compare them with the stored baseline. The generation
 * number ties the two locked parts together, so a reply from an earlier connection cannot move the
 * baseline of a later one.
 */
#include "core/connection/traffic_stats.h"

#include <fmt/format.h>

#include <limits>

namespace vpn_core {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, because the unsigned sum would wrap: with a = kMax - 1 and b = 5 the
// result is kMax, not 3.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// Accepts null and returns null for a missing step, so lookups can be nested without a check at
// each level.
const Json* object_member(const Json* object, const std::string& key) {
  if (!object || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

std::uint64_t counter(const Json* tag_object, const char* key) {
  const Json* value = object_member(tag_object, key);
  return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

std::uint64_t per_second(std::uint64_t bytes, double seconds) {
  const double speed = static_cast<double>(bytes) / seconds;
  // 2^64 as a double; anything at or above it does not fit.
  return speed >= 18446744073709551616.0 ? kMax : static_cast<std::uint64_t>(speed);
}

struct StatsCopy {
  std::uint64_t generation = 0;
  std::uint16_t metrics_port = 0;
  std::vector<std::string> tags;
};

// The lock ends with this function, so the HTTP request never holds up other users of the state.
std::optional<StatsCopy> copy_connected(Manager& manager) {
  auto state = manager.lock_state();
  if (state->state.kind != ConnectionState::Kind::Connected || !state->metrics_port) return std::nullopt;
  return StatsCopy{state->generation, *state->metrics_port, state->stats_tags};
}

}  // namespace

OrderedJson traffic_sample_to_json(const TrafficSample& sample) {
  OrderedJson json = OrderedJson::object();
  json["uploadSpeed"] = sample.upload_speed;
  json["downloadSpeed"] = sample.download_speed;
  json["uploaded"] = sample.uploaded;
  json["downloaded"] = sample.downloaded;
  return json;
}

TrafficTotals sum_traffic(const Json& metrics, const std::vector<std::string>& tags) {
  const Json* outbound = object_member(object_member(&metrics, "stats"), "outbound");
  TrafficTotals totals;
  for (const std::string& tag : tags) {
    const Json* tag_object = object_member(outbound, tag);
    totals.uplink = saturating_add(totals.uplink, counter(tag_object, "uplink"));
    totals.downlink = saturating_add(totals.downlink, counter(tag_object, "downlink"));
  }
  return totals;
}

TrafficSample traffic_sample(const StatsBaseline& baseline, const TrafficTotals& totals, Clock::TimePoint now) {
  TrafficSample sample{0, 0, totals.uplink, totals.downlink};
  // Both directions are checked together: if either total went down, both speeds are zero, and the
  // unsigned subtractions below cannot wrap.
  if (!baseline.time || totals.uplink < baseline.uplink || totals.downlink < baseline.downlink) return sample;
  const double elapsed = std::chrono::duration<double>(now - *baseline.time).count();
  if (elapsed <= 0.05) return sample;
  // An uplink going from 1000 to 4000 bytes in 1.5 s gives 2000 bytes per second.
  sample.upload_speed = per_second(totals.uplink - baseline.uplink, elapsed);
  sample.download_speed = per_second(totals.downlink - baseline.downlink, elapsed);
  return sample;
}

std::optional<TrafficSample> take_traffic_sample(Manager& manager, const HttpClient& client, Clock& clock,
                                                 std::stop_token stop) {
  const auto copy = copy_connected(manager);
  if (!copy) return std::nullopt;

  HttpRequest request = http_get(fmt::format("http://127.0.0.1:{}/debug/vars", copy->metrics_port));
  request.time_limit = kMetricsRequestLimit;
  request.stop = std::move(stop);
  const auto response = client.send(request);
  // The early returns leave the baseline alone, so the next good sample averages over the longer
  // gap.
  if (!response || (response->status >= 400 && response->status <= 599)) return std::nullopt;
  const auto metrics = parse_json(response->body);
  if (!metrics) return std::nullopt;
  const TrafficTotals totals = sum_traffic(*metrics, copy->tags);

  auto state = manager.lock_state();
  if (state->generation != copy->generation) return std::nullopt;
  // Read after the reply arrived, so the measured interval includes the time the request took.
  const Clock::TimePoint now = clock.now();
  const TrafficSample sample = traffic_sample(state->stats_baseline, totals, now);
  // Moves even when the speeds came out as zero. The first sample thus sets the starting point,
  // and after a counter restart the next one measures from the lower totals.
  state->stats_baseline = StatsBaseline{totals.uplink, totals.downlink, now};
  return sample;
}

}  // namespace vpn_core
