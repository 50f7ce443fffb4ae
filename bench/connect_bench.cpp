// Orvane's own share of a connect: the time from the connect call to Connected, less the time the stand-in core
// itself takes from its start until its SOCKS port accepts (measured alone, with a tight poll, just before each
// connect). What remains is the program's work: refusals, port checks, the document, the process start and the
// readiness poll's granularity.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core/connection/connect.h"
#include "core/connection/core_files.h"
#include "core/connection/core_process.h"
#include "core/connection/local_ports.h"
#include "core/connection/stopping.h"
#include "core/connection/xray_config.h"
#include "core/storage/settings.h"
#include "platform/loopback.h"

#ifdef ORVANE_FAKE_CORE

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

fs::path make_data_dir() {
  fs::path dir = fs::temp_directory_path() / ("orvane-connect-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "configs");
  fs::copy_file(ORVANE_FAKE_CORE, dir / "bin" / "xray", fs::copy_options::overwrite_existing);
  return dir;
}

vpn_core::Profile bench_profile() {
  vpn_core::Profile profile;
  profile.id = vpn_core::Uuid::random_v4();
  profile.name = "bench";
  profile.address = "203.0.113.10";
  profile.port = 443;
  profile.protocol = vpn_core::Vless{"b831381d-6324-4d53-ad4f-8cda48b30811", std::nullopt, std::nullopt};
  profile.stream.security = vpn_core::Security::Tls;
  return profile;
}

// The stand-in started alone on the document the connect wrote, polled every 100 µs until its port accepts.
double stand_in_listen_ms(const fs::path& dir, std::uint16_t socks_port, const vpn_core::LogChannel& log) {
  const auto started = Clock::now();
  auto core = vpn_core::spawn_core("xray", dir / "bin" / "xray",
                                   {"run", "-c", (dir / "configs" / "xray.json").string()}, dir, log);
  if (!core) return 0;
  while (!platform::loopback_port_accepts(socks_port, std::chrono::milliseconds(100))) {
    if (Clock::now() - started > std::chrono::seconds(8)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  vpn_core::stop_core(std::move(*core), std::chrono::seconds(3));
  return ms;
}

void BM_ConnectOverhead(benchmark::State& state) {
  ::setenv("ORVANE_CONNECTIVITY_CHECK_URL", "http://127.0.0.1:9/generate_204", 1);
  const fs::path dir = make_data_dir();
  vpn_core::CoreSettings settings = vpn_core::core_settings(vpn_core::default_settings(), {});
  settings.socks_port = vpn_core::find_free_port().value();
  settings.http_port = vpn_core::find_free_port().value();
  const vpn_core::Profile profile = bench_profile();
  std::vector<double> overheads;

  for (auto _ : state) {
    auto manager = std::make_shared<vpn_core::Manager>(dir);
    const auto started = Clock::now();
    auto connected = vpn_core::connect_profile(*manager, profile, settings);
    const double connect_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (!connected) {
      state.SkipWithError(connected.error().message().c_str());
      break;
    }
    vpn_core::stop_connection(*manager);
    const double listen_ms = stand_in_listen_ms(dir, settings.socks_port, manager->log_channel());
    const double overhead = std::max(0.0, connect_ms - listen_ms);
    overheads.push_back(overhead);
    state.SetIterationTime(overhead / 1000.0);
  }
  if (!overheads.empty()) {
    std::sort(overheads.begin(), overheads.end());
    state.counters["median_overhead_ms"] = overheads[overheads.size() / 2];
    state.counters["max_overhead_ms"] = overheads.back();
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_ConnectOverhead)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
