// The text import at the scale of a very large paste: 10 MB of text (about 120,000 share links and as many lines
// that are no link) pasted into an empty store, and one more link pasted into a store of 100,000 profiles. Both run
// the whole command (reading the text, the store change, the save with its flush to disk, the reply's JSON).
//
// BM_Paste10MB reports the process's peak resident memory (getrusage); `make bench` runs it in a process of its
// own, so that the figure is the paste's and not that of a benchmark before it.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/bench_dir.h"
#include "core/app/import_text.h"
#include "core/storage/data_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vpn_core;
using orvane_bench::BenchDir;

// Links as short as real ones get, each one distinct: 120,000 of them with a bad line each make about 10 MB.
std::string share_link(int index) {
  const std::string n = std::to_string(index);
  const std::string host = "n" + n + ".example.com";
  switch (index % 3) {
    case 0:
      return "vless://c2f3e4d5-0000-4000-8000-000000000001@" + host + ":443?security=tls&type=ws#N" + n;
    case 1:
      return "trojan://p" + n + "@" + host + ":443#T" + n;
    default:
      return "ss://YWVzLTI1Ni1nY206c2VjcmV0@" + host + ":8388#S" + n;
  }
}

std::string paste_of(int links) {
  std::string text;
  for (int i = 0; i < links; ++i) {
    text += share_link(i);
    text += "\nне ссылка " + std::to_string(i) + "\n";
  }
  return text;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports KiB
}

std::shared_ptr<App> fresh_app(const fs::path& dir) {
  fs::remove_all(dir);
  return build_app(dir, std::nullopt, std::nullopt).value();
}

// The time is the command's, up to its reply freed; the store of the iteration before is torn down with the
// timing paused, as the application keeps its store.
void BM_Paste10MB(benchmark::State& state) {
  BenchDir dir;
  const std::string text = paste_of(static_cast<int>(state.range(0)));
  std::size_t reply = 0;
  std::shared_ptr<App> app;
  for (auto _ : state) {
    state.PauseTiming();
    app.reset();
    app = fresh_app(dir / "client");
    state.ResumeTiming();
    auto result = import_text(*app, text);
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      break;
    }
    reply = import_result_to_json(*result).size();
  }
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["reply_MB"] = static_cast<double>(reply) / 1e6;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(profiles_path(dir / "client"))) / 1e6;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_Paste10MB)->Arg(120000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The time is the whole command; the counters split it into import_text (the duplicate check, the append, the
// save with its flush, the library snapshot) and the reply's JSON, in milliseconds per iteration.
void BM_ImportOneLinkInto100kStore(benchmark::State& state) {
  BenchDir dir;
  std::shared_ptr<App> app = fresh_app(dir / "client");
  if (!import_text(*app, paste_of(100000))) state.SkipWithError("filling the store");
  int next = 1000000;
  std::chrono::duration<double, std::milli> importing{};
  std::chrono::duration<double, std::milli> replying{};
  std::size_t reply = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = import_text(*app, share_link(next++));
    const auto imported = std::chrono::steady_clock::now();
    if (!result || result->added != 1) {
      state.SkipWithError("import");
      break;
    }
    reply = import_result_to_json(*result).size();
    replying += std::chrono::steady_clock::now() - imported;
    importing += imported - start;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["profiles"] = static_cast<double>(app->store_lock.lock()->data().profiles.size());
  state.counters["import_text_ms"] = importing.count() / iterations;
  state.counters["reply_ms"] = replying.count() / iterations;
  state.counters["reply_MB"] = static_cast<double>(reply) / 1e6;
}
BENCHMARK(BM_ImportOneLinkInto100kStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
