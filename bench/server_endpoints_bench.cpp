// The servers a provider's document dials (`server_endpoints`, which connect resolves and the configuration preview
// shows) for a document of 60,000 server outbounds (and of 15,000, to show how the time grows), every tenth of them
// naming a server an earlier one names too, so that the list keeps nine in ten, in the order they first appear.

#include <benchmark/benchmark.h>

#include <string>

#include "core/connection/outside_document/provider_outbounds.h"

namespace {

vpn_core::Profile profile_of_servers(int count) {
  using vpn_core::Json;
  Json outbounds = Json::array();
  for (int i = 0; i < count; ++i) {
    const int node = i % 10 == 9 ? i - 9 : i;
    Json server = {
        {"address", "node" + std::to_string(node) + ".example.com"},
        {"port", 443},
        {"users", Json::array({Json{{"encryption", "none"}, {"id", "b831381d-6324-4d53-ad4f-8cda48b30811"}}})}};
    outbounds.push_back({{"protocol", "vless"},
                         {"settings", {{"vnext", Json::array({server})}}},
                         {"tag", "proxy-" + std::to_string(i)}});
  }
  outbounds.push_back({{"protocol", "freedom"}, {"tag", "direct"}});
  vpn_core::Profile profile;
  profile.address = "node0.example.com";
  profile.port = 443;
  profile.protocol = vpn_core::Vless{"b831381d-6324-4d53-ad4f-8cda48b30811", std::nullopt, std::nullopt};
  profile.template_ = Json{{"outbounds", std::move(outbounds)}};
  return profile;
}

void BM_ServerEndpoints(benchmark::State& state) {
  const vpn_core::Profile profile = profile_of_servers(static_cast<int>(state.range(0)));
  std::size_t listed = 0;
  for (auto _ : state) {
    auto endpoints = vpn_core::server_endpoints(profile);
    if (!endpoints) {
      state.SkipWithError(endpoints.error().message().c_str());
      return;
    }
    listed = endpoints->size();
    benchmark::DoNotOptimize(endpoints);
  }
  state.counters["endpoints"] = static_cast<double>(listed);
}
BENCHMARK(BM_ServerEndpoints)->Arg(15'000)->Arg(60'000)->Unit(benchmark::kMillisecond);

}  // namespace
