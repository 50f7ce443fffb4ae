// The server lookups of one connect attempt: every host of a provider's document looked up at once under the one
// limit (kServerLookupLimit), with a stand-in resolver that answers each name after a fixed delay, or never. The
// lookup phase takes about ceil(names / kLookupsAtOnce) delays when the names answer, and the limit when they do
// not, whatever their number. The attempt itself is measured too for names that never answer: connect_profile
// returns once that one limit has passed.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/connection/connect.h"
#include "core/connection/local_ports.h"
#include "core/storage/atomic_write.h"
#include "core/storage/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Answers every name with one address after the delay; without a delay, only once released.
class StandInNames {
 public:
  explicit StandInNames(std::optional<std::chrono::milliseconds> delay) : state_(std::make_shared<State>()) {
    state_->delay = delay;
  }
  ~StandInNames() { release(); }
  StandInNames(const StandInNames&) = delete;
  StandInNames& operator=(const StandInNames&) = delete;

  vpn_core::HostResolver resolver() const {
    return [state = state_](const std::string&, std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
      std::unique_lock lock(state->mutex);
      if (state->delay) {
        state->released_changed.wait_for(lock, *state->delay, [&] { return state->released; });
      } else {
        state->released_changed.wait(lock, [&] { return state->released; });
      }
      return std::vector<std::string>{"198.51.100.1"};
    };
  }

  // Lets the lookups still waiting end, so that their workers are free again.
  void release() {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
    }
    state_->released_changed.notify_all();
  }

 private:
  struct State {
    std::optional<std::chrono::milliseconds> delay;
    std::mutex mutex;
    std::condition_variable released_changed;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

std::optional<std::chrono::milliseconds> delay_of(std::int64_t argument) {
  if (argument < 0) return std::nullopt;
  return std::chrono::milliseconds(argument);
}

// Arguments: the number of names, the resolver's delay in milliseconds (-1: never answers).
void BM_ServerLookupPhase(benchmark::State& state) {
  const auto names = static_cast<std::size_t>(state.range(0));
  const auto delay = delay_of(state.range(1));
  std::vector<vpn_core::HostLookup> lookups;
  for (std::size_t i = 0; i < names; ++i) lookups.push_back({fmt::format("s{}.bench", i), 443});
  std::size_t answered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto resolver = std::make_unique<StandInNames>(delay);
    state.ResumeTiming();

    const auto answers =
        vpn_core::lookup_server_addresses_all(lookups, vpn_core::kServerLookupLimit, resolver->resolver());

    state.PauseTiming();
    for (const auto& answer : answers) answered += answer ? 1 : 0;
    resolver.reset();
    state.ResumeTiming();
  }
  const double rounds = static_cast<double>((names + vpn_core::kLookupsAtOnce - 1) / vpn_core::kLookupsAtOnce);
  state.counters["expected_s"] = delay ? rounds * std::chrono::duration<double>(*delay).count()
                                       : std::chrono::duration<double>(vpn_core::kServerLookupLimit).count();
  state.counters["answered"] = benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ServerLookupPhase)
    ->ArgNames({"names", "delay_ms"})
    ->Args({1, 100})
    ->Args({25, 100})
    ->Args({500, 100})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServerLookupPhase)
    ->ArgNames({"names", "delay_ms"})
    ->Args({1, -1})
    ->Args({25, -1})
    ->Args({500, -1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

vpn_core::Profile provider_profile(std::size_t names) {
  vpn_core::Profile profile;
  profile.id = vpn_core::Uuid::random_v4();
  profile.name = "bench";
  profile.address = "s0.bench";
  profile.port = 443;
  profile.protocol = vpn_core::Vless{"b831381d-6324-4d53-ad4f-8cda48b30811", std::nullopt, std::nullopt};
  profile.stream.security = vpn_core::Security::Tls;
  vpn_core::Json outbounds = vpn_core::Json::array();
  for (std::size_t i = 0; i < names; ++i) {
    outbounds.push_back(vpn_core::Json::parse(fmt::format(
        R"({{"protocol":"vless","tag":"s{0}","settings":{{"vnext":[{{"address":"s{0}.bench","port":443}}]}}}})", i)));
  }
  profile.template_ = vpn_core::Json{{"outbounds", outbounds}};
  return profile;
}

// A whole attempt whose server names never answer: the refusals, the ports, the lookups and the failure published.
// The core is never started, so a file in its place is enough.
void BM_ConnectAttemptNamesNeverAnswer(benchmark::State& state) {
  const auto names = static_cast<std::size_t>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("orvane-lookup-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "bin");
  if (!vpn_core::write_file_atomic(dir / "bin" / "xray", "stand-in")) {
    state.SkipWithError("no stand-in core file");
    return;
  }
  vpn_core::CoreSettings settings = vpn_core::core_settings(vpn_core::default_settings(), {});
  settings.socks_port = vpn_core::find_free_port().value();
  settings.http_port = vpn_core::find_free_port().value();
  const vpn_core::Profile profile = provider_profile(names);
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_shared<vpn_core::Manager>(dir);
    auto resolver = std::make_unique<StandInNames>(std::nullopt);
    state.ResumeTiming();

    auto connected = vpn_core::connect_profile(*manager, profile, settings, resolver->resolver());

    state.PauseTiming();
    resolver.reset();
    if (connected || !connected.error().is<vpn_core::errors::Resolve>()) {
      state.SkipWithError("the attempt did not end at its lookups");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["limit_s"] = std::chrono::duration<double>(vpn_core::kServerLookupLimit).count();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_ConnectAttemptNamesNeverAnswer)
    ->ArgName("names")
    ->Arg(25)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
