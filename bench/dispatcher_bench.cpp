// The native half of a page call: the dispatcher's answer to get_status on the calling thread, and the round trip
// of get_library through the worker pool over a store of 1,000 profiles. The page and its channel add their own
// share on top; the real window's round trip is measured with the shell.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/app/app.h"
#include "desktop/dispatcher.h"

namespace {

namespace fs = std::filesystem;
using namespace vpn_core;

struct Bench {
  Bench() {
    char pattern[] = "/tmp/orvane-dispatch-bench-XXXXXX";
    dir = mkdtemp(pattern);
    app = *build_app(dir / "client", std::nullopt, std::nullopt);
    auto store = app->store_lock.lock();
    for (int i = 0; i < 1000; ++i) {
      Profile profile;
      profile.id = Uuid::random_v4();
      profile.name = "Сервер №" + std::to_string(i);
      profile.address = "node" + std::to_string(i) + ".example.com";
      profile.port = 443;
      profile.protocol = Trojan{"secret"};
      store->append_profile(std::move(profile));
    }
    dispatcher = std::make_unique<orvane::Dispatcher>(
        orvane::CommandContext{.app = app, .update = std::make_shared<orvane::UpdateState>("0.2.0")});
  }
  ~Bench() {
    dispatcher.reset();
    app.reset();
    fs::remove_all(dir);
  }

  fs::path dir;
  std::shared_ptr<App> app;
  std::unique_ptr<orvane::Dispatcher> dispatcher;
};

void BM_GetStatusOnTheCallingThread(benchmark::State& state) {
  Bench bench;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bench.dispatcher->dispatch("get_status", "{}", [&](orvane::Answer answer) { bytes += answer.payload_json.size(); });
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_GetStatusOnTheCallingThread);

void BM_GetLibraryThroughTheWorkers(benchmark::State& state) {
  Bench bench;
  std::mutex mutex;
  std::condition_variable answered;
  for (auto _ : state) {
    bool done = false;
    bench.dispatcher->dispatch("get_library", "{}", [&](orvane::Answer) {
      std::lock_guard lock(mutex);
      done = true;
      answered.notify_one();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
  }
}
BENCHMARK(BM_GetLibraryThroughTheWorkers)->Unit(benchmark::kMicrosecond);

}  // namespace
