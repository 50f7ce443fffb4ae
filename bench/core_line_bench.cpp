// The per-line work of a core's output reader: cleaning and classifying, for a chatty core at debug level.

#include <benchmark/benchmark.h>

#include "core/connection/core_output.h"

namespace {

void BM_CleanAndClassifyCoreLine(benchmark::State& state) {
  const std::string raw =
      "2025/01/02 10:00:00.123456 [Info] [1234567] proxy/vless/outbound: tunneling request to "
      "tcp:www.example.org:443 via 203.0.113.7:443\r\n";
  for (auto _ : state) {
    auto line = vpn_core::clean_core_line(raw);
    benchmark::DoNotOptimize(vpn_core::classify_core_line(*line));
  }
}
BENCHMARK(BM_CleanAndClassifyCoreLine);

void BM_CleanColouredSingBoxLine(benchmark::State& state) {
  const std::string raw = "\x1b[36mINFO\x1b[0m[0042] outbound/vless[proxy]: outbound connection to 1.1.1.1:443\n";
  for (auto _ : state) benchmark::DoNotOptimize(vpn_core::clean_core_line(raw));
}
BENCHMARK(BM_CleanColouredSingBoxLine);

}  // namespace
