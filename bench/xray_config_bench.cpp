// Building the Xray document for a large provider template: 50 server outbounds behind a balancer and 200 routing
// rules, with every switch that adds work turned on (global mode, the messenger rules, statistics, resolved hosts).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/heap_counter.h"
#include "core/connection/xray_config.h"

namespace {

// Generates provider templates in memory and times, under Google Benchmark, how build_xray_config
// turns them into documents. The first part measures the build alone, on one template with many
// outbounds and mixed rules. The second runs two templates of nearly equal size through one shared
// body, which also writes the document as pretty text and reports heap use, so that the results
// differ by what the rule lists hold rather than by their length. Templates, profiles and settings
// are made before the measured loops, so their cost stays out of the timings.
vpn_core::Json large_provider_template() {
  using vpn_core::Json;
  Json outbounds = Json::array();
  for (int i = 0; i < 50; ++i) {
    const std::string host = "node" + std::to_string(i) + ".example.com";
    Json user = {{"encryption", "none"}, {"flow", "xtls-rprx-vision"}, {"id", "b831381d-6324-4d53-ad4f-8cda48b30811"}};
    Json server = {{"address", host}, {"port", 443}, {"users", Json::array({user})}};
    outbounds.push_back(
        {{"protocol", "vless"},
         {"settings", {{"vnext", Json::array({server})}}},
         {"streamSettings",
          {{"network", "tcp"},
           {"realitySettings",
            {{"password", "Z87Y1OphZ7zo2w7QphSnug2fvCRwWM7sPSVzLuohtUk"}, {"serverName", "www.example.org"}}},
           {"security", "reality"}}},
         {"tag", "proxy-" + std::to_string(i)}});
  }
  outbounds.push_back({{"protocol", "freedom"}, {"tag", "direct"}});
  outbounds.push_back({{"protocol", "blackhole"}, {"tag", "block"}});

  Json rules = Json::array();
  // The four cases take turns, which gives 50 rules of each shape. In the address case i is at
  // most 197, so the second octet stays valid.
  for (int i = 0; i < 200; ++i) {
    Json rule = {{"type", "field"}};
    switch (i % 4) {
      case 0:
        rule["domain"] = Json::array({"domain:site" + std::to_string(i) + ".ru", "geosite:private"});
        break;
      case 1:
        rule["ip"] = Json::array({"10." + std::to_string(i) + ".0.0/16", "geoip:private"});
        break;
      case 2:
        rule["port"] = "0-65535";
        break;
      default:
        rule["inboundTag"] = Json::array({"socks"});
        break;
    }
    // Even rules name an outbound and odd ones the balancer: i = 4 is a domain rule sent to
    // direct, i = 7 an inboundTag rule sent to balance.
    rule[i % 2 == 0 ? "outboundTag" : "balancerTag"] = i % 2 == 0 ? "direct" : "balance";
    rules.push_back(std::move(rule));
  }
  return {{"dns", {{"servers", Json::array({"1.1.1.1"})}}},
          {"inbounds", Json::array({Json{{"protocol", "socks"}, {"tag", "socks"}, {"port", 1080}}})},
          {"outbounds", std::move(outbounds)},
          {"remarks", "benchmark"},
          {"routing",
           {{"balancers", Json::array({Json{{"selector", Json::array({"proxy-"})}, {"tag", "balance"}}})},
            {"rules", std::move(rules)}}}};
}

void BM_BuildXrayConfigForLargeProviderTemplate(benchmark::State& state) {
  vpn_core::Profile profile;
  profile.address = "node0.example.com";
  profile.port = 443;
  profile.protocol = vpn_core::Vless{"b831381d-6324-4d53-ad4f-8cda48b30811", std::nullopt, std::nullopt};
  profile.template_ = large_provider_template();
  vpn_core::CoreSettings settings;
  settings.log_level = "warning";
  settings.routing_mode = vpn_core::RoutingMode::Global;
  settings.telegram_via_vpn = true;
  settings.metrics_port = 10813;
  vpn_core::ResolvedHosts resolved;
  // These names repeat the addresses of the template's outbounds; with others, the entries would
  // belong to no server in it. The std::uint8_t counter goes into the braced address bytes without
  // a narrowing conversion, and std::to_string promotes it to int, so the name reads node7.
  for (std::uint8_t i = 0; i < 50; ++i) {
    resolved.emplace("node" + std::to_string(i) + ".example.com", vpn_core::Ipv4{{203, 0, 113, i}});
  }
  for (auto _ : state) {
    auto document = vpn_core::build_xray_config(profile, settings, resolved);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_BuildXrayConfigForLargeProviderTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace

// A provider template of 8 MB (within the subscription body limit) whose rule lists name "geoip:private" 500,000
// times, against a control of the same size whose lists hold as many other ranges: the document connect writes from
// each (built, then the pretty text of configs/xray.json), with the C++ heap's peak above what was held before.
namespace {

constexpr int kListEntries = 500'000;
constexpr int kRules = 10;

vpn_core::Json template_with_rule_lists(bool private_refs) {
  using vpn_core::Json;
  Json rules = Json::array();
  for (int rule = 0; rule < kRules; ++rule) {
    Json ips = Json::array();
    for (int entry = 0; entry < kListEntries / kRules; ++entry) {
      // With its quotes and comma a geoip entry takes 16 bytes of compact JSON, so 500,000 of them
      // come to 8,000,000 bytes. A control entry has 12 to 14 characters against 13, which keeps
      // the two sizes close; the remainder by 256 keeps the octet valid.
      ips.push_back(private_refs ? std::string("geoip:private") : "203.0." + std::to_string(entry % 256) + ".0/24");
    }
    rules.push_back({{"ip", std::move(ips)}, {"outboundTag", "direct"}, {"type", "field"}});
  }
  Json server = {{"address", "node.example.com"}, {"port", 443}, {"users", Json::array({{{"id", "u"}}})}};
  return {
      {"outbounds",
       Json::array(
           {Json{{"protocol", "vless"}, {"settings", {{"vnext", Json::array({std::move(server)})}}}, {"tag", "proxy"}},
            Json{{"protocol", "freedom"}, {"tag", "direct"}}})},
      {"routing", {{"rules", std::move(rules)}}}};
}

void build_and_write(benchmark::State& state, bool private_refs) {
  vpn_core::Profile profile;
  profile.template_ = template_with_rule_lists(private_refs);
  // Measured before the loop, so this text is freed before a HeapCount exists.
  const auto template_bytes = static_cast<double>(vpn_core::to_compact_json(*profile.template_).size());
  vpn_core::CoreSettings settings;
  settings.log_level = "warning";
  std::int64_t worst_heap = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    // Made anew in each pass and before the document, so that the peak covers the build and the
    // pretty text written while the document is still held.
    const orvane_bench::HeapCount count;
    auto document = vpn_core::build_xray_config(profile, settings, {});
    if (!document) {
      // SkipWithError does not leave a range-for loop by itself, so the break has to follow it.
      state.SkipWithError(document.error().message().c_str());
      break;
    }
    written = vpn_core::to_pretty_json(*document).size();
    worst_heap = std::max(worst_heap, count.peak());
  }
  constexpr double kMiB = 1024.0 * 1024.0;
  state.counters["template_MiB"] = template_bytes / kMiB;
  state.counters["written_MiB"] = static_cast<double>(written) / kMiB;
  state.counters["peak_heap_MiB"] = static_cast<double>(worst_heap) / kMiB;
}

void BM_ProviderTemplate8MBOfPrivateGeoRefs(benchmark::State& state) { build_and_write(state, true); }
void BM_ProviderTemplate8MBControl(benchmark::State& state) { build_and_write(state, false); }
BENCHMARK(BM_ProviderTemplate8MBOfPrivateGeoRefs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderTemplate8MBControl)->Unit(benchmark::kMillisecond);

}  // namespace
