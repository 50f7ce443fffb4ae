// Reading and writing the JSON form of profiles, as profiles.json and the page's library use it.

#include <benchmark/benchmark.h>

#include "core/storage/profile.h"
#include "core/storage/record_text.h"

namespace {

vpn_core::Profile sample_profile(int index) {
  vpn_core::Profile profile;
  profile.id = vpn_core::Uuid::random_v4();
  profile.name = "Сервер №" + std::to_string(index);
  profile.address = "node" + std::to_string(index) + ".example.com";
  profile.port = 443;
  profile.protocol = vpn_core::Vless{"c2f3e4d5-0000-4000-8000-000000000001", "xtls-rprx-vision", std::nullopt};
  profile.stream.security = vpn_core::Security::Reality;
  profile.stream.sni = "www.example.org";
  profile.stream.alpn = {"h2", "http/1.1"};
  profile.stream.public_key = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw";
  profile.stream.short_id = "6ba85179e30d4fc2";
  profile.source_link = "vless://c2f3e4d5@" + profile.address + ":443?security=reality";
  return profile;
}

void BM_ProfileToPrettyJson(benchmark::State& state) {
  const vpn_core::Profile profile = sample_profile(1);
  for (auto _ : state) benchmark::DoNotOptimize(vpn_core::profile_to_file_text(profile));
}
BENCHMARK(BM_ProfileToPrettyJson);

void BM_ProfileFromJson(benchmark::State& state) {
  const std::string text = vpn_core::profile_to_file_text(sample_profile(1));
  for (auto _ : state) {
    auto json = vpn_core::parse_json(text);
    benchmark::DoNotOptimize(vpn_core::profile_from_json(*json));
  }
}
BENCHMARK(BM_ProfileFromJson);

}  // namespace
