// Global mode's judgement of the provider's rules to freedom against the same document in provider mode: a provider
// template of 60,000 freedom outbounds and 60,000 rules, each sending traffic to its own freedom outbound. Most have
// no narrow condition and go (every TCP request, an empty inboundTag list with every port after a tab, every address
// but a private range, every dotted name by keyword); a fifth stay as narrow exceptions whose entries global mode
// matches against its ordinary names (a name pattern and a keyword of their own, judged with RE2 and as substrings).
// Global mode must read every rule's target once, not search the outbounds for each.

#include <benchmark/benchmark.h>

#include <string>

#include "core/connection/xray_config.h"

namespace {

constexpr int kFreedomOutbounds = 60'000;

vpn_core::Json template_with_freedom_rules() {
  using vpn_core::Json;
  Json server = {{"address", "node.example.com"}, {"port", 443}, {"users", Json::array({{{"id", "u"}}})}};
  Json outbounds = Json::array(
      {Json{{"protocol", "vless"}, {"settings", {{"vnext", Json::array({std::move(server)})}}}, {"tag", "proxy"}}});
  Json rules = Json::array();
  for (int i = 0; i < kFreedomOutbounds; ++i) {
    const std::string tag = "x" + std::to_string(i);
    outbounds.push_back({{"protocol", "freedom"}, {"tag", tag}});
    switch (i % 10) {
      case 0:
        rules.push_back(
            {{"domain", Json::array({"regexp:^n" + std::to_string(i) + "\\.example$"})}, {"outboundTag", tag}});
        break;
      case 1:
        rules.push_back({{"domain", Json::array({"keyword:n" + std::to_string(i)})}, {"outboundTag", tag}});
        break;
      case 2:
        rules.push_back({{"inboundTag", Json::array()}, {"port", "\t1-65535"}, {"outboundTag", tag}});
        break;
      case 3:
        rules.push_back({{"ip", Json::array({"!10." + std::to_string(i % 256) + ".0.0/16"})}, {"outboundTag", tag}});
        break;
      case 4:
        rules.push_back({{"domain", Json::array({"keyword:."})}, {"outboundTag", tag}});
        break;
      default:
        rules.push_back({{"network", "tcp"}, {"outboundTag", tag}});
    }
  }
  return {{"outbounds", std::move(outbounds)}, {"routing", {{"rules", std::move(rules)}}}};
}

void build_in_mode(benchmark::State& state, vpn_core::RoutingMode mode) {
  vpn_core::Profile profile;
  profile.template_ = template_with_freedom_rules();
  vpn_core::CoreSettings settings;
  settings.log_level = "warning";
  settings.routing_mode = mode;
  settings.telegram_via_vpn = false;
  for (auto _ : state) {
    auto document = vpn_core::build_xray_config(profile, settings, {});
    if (!document) state.SkipWithError(document.error().message().c_str());
    benchmark::DoNotOptimize(document);
  }
}

void BM_GlobalModeWith60kFreedomRules(benchmark::State& state) { build_in_mode(state, vpn_core::RoutingMode::Global); }
BENCHMARK(BM_GlobalModeWith60kFreedomRules)->Unit(benchmark::kMillisecond);

void BM_ProviderModeWith60kFreedomRules(benchmark::State& state) {
  build_in_mode(state, vpn_core::RoutingMode::Provider);
}
BENCHMARK(BM_ProviderModeWith60kFreedomRules)->Unit(benchmark::kMillisecond);

}  // namespace
