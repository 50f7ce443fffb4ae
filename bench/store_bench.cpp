// The profile store at the scale of a large collection: loading and saving a 10,000-profile profiles.json, and
// merging a 5,000-profile subscription download into it. Saves include the flush to disk.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/bench_dir.h"
#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"
#include "core/storage/store.h"

namespace {

namespace fs = std::filesystem;
using namespace vpn_core;
using orvane_bench::BenchDir;

// Builds a large profile store in memory and times three operations on it: reading it back from
// disk, saving it, and merging a download into it. `sample_profile` supplies the entries for both
// the store and the download, so an index used in both describes the same server. Setup such as
// writing the first file or rebuilding the store stays outside the measured time.
constexpr int kStoreProfiles = 10000;
constexpr int kSubscriptionProfiles = 5000;

Profile sample_profile(int index, const std::optional<Uuid>& subscription) {
  Profile profile;
  // The id is new on each call, so two profiles made from one index agree in name, address and
  // stream settings but never share an id.
  profile.id = Uuid::random_v4();
  profile.name = "Сервер №" + std::to_string(index);
  profile.address = "node" + std::to_string(index) + ".example.com";
  profile.port = 443;
  profile.protocol = Vless{"c2f3e4d5-0000-4000-8000-000000000001", "xtls-rprx-vision", std::nullopt};
  profile.stream.security = Security::Reality;
  profile.stream.sni = "www.example.org";
  profile.stream.alpn = {"h2", "http/1.1"};
  profile.stream.fingerprint = "chrome";
  profile.stream.public_key = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw";
  profile.stream.short_id = "6ba85179e30d4fc2";
  profile.source_link = "vless://c2f3e4d5@" + profile.address + ":443?security=reality&sni=www.example.org";
  profile.subscription_id = subscription;
  return profile;
}

Subscription sample_subscription() {
  Subscription subscription;
  subscription.id = Uuid::random_v4();
  subscription.name = "Провайдер";
  subscription.url = "https://panel.example/sub/token";
  return subscription;
}

// Half the profiles belong to one subscription, the other half were added by hand.
StoreFile large_store(const Subscription& subscription) {
  StoreFile file;
  file.subscriptions = {subscription};
  for (int i = 0; i < kStoreProfiles; ++i) {
    // Even indexes go to the subscription, which gives it 5,000 profiles: 0, 2, 4 up to 9998. The
    // merge benchmark relies on this split when it chooses its indexes.
    file.profiles.edit().push_back(sample_profile(i, i % 2 == 0 ? std::optional(subscription.id) : std::nullopt));
  }
  return file;
}

void BM_StoreLoad10k(benchmark::State& state) {
  BenchDir dir;
  const Subscription subscription = sample_subscription();
  if (!write_file_atomic(dir / "profiles.json", store_file_to_text(large_store(subscription))))
    state.SkipWithError("write");
  for (auto _ : state) {
    // Reading the text, parsing it and constructing the `Store` are timed together as one load.
    auto text = read_file_if_exists(dir / "profiles.json");
    auto file = parse_store_file(text.value().value());
    Store store(dir / "profiles.json", std::move(file.value()));
    benchmark::DoNotOptimize(store.data().profiles.items().data());
  }
}
BENCHMARK(BM_StoreLoad10k)->Unit(benchmark::kMillisecond);

void BM_StoreSave10k(benchmark::State& state) {
  BenchDir dir;
  Store store(dir / "profiles.json", large_store(sample_subscription()));
  for (auto _ : state) {
    if (!save_store(store)) state.SkipWithError("save");
  }
}
BENCHMARK(BM_StoreSave10k)->Unit(benchmark::kMillisecond);

void BM_StoreMerge5kInto10k(benchmark::State& state) {
  BenchDir dir;
  const Subscription subscription = sample_subscription();
  std::vector<Profile> download;
  // For i = 0, 1, 2, 3 the indexes are 1, 2, 4, 7. Where i is divisible by 3 the index is odd and
  // describes a server the store holds as added by hand (1,667 of them); the other 3,333 describe
  // servers already in the subscription. No index occurs twice.
  for (int i = 0; i < kSubscriptionProfiles; ++i)
    download.push_back(sample_profile(i * 2 + (i % 3 == 0), std::nullopt));
  for (auto _ : state) {
    // A merge changes the store and consumes the download, so both are made anew with the clock
    // stopped. Reusing them would measure a merge into an already merged store. The subscription
    // itself is shared, so its id stays the same between rounds.
    state.PauseTiming();
    Store store(dir / "profiles.json", large_store(subscription));
    std::vector<Profile> fresh = download;
    state.ResumeTiming();
    if (!replace_subscription_profiles(store, subscription, std::move(fresh))) state.SkipWithError("merge");
  }
}
BENCHMARK(BM_StoreMerge5kInto10k)->Unit(benchmark::kMillisecond);

}  // namespace
