#include "core/connection/server_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "core/base/core_error.h"
#include "core/base/ip_address.h"
#include "core/base/latch.h"
#include "core/base/log.h"
#include "core/base/worker_pool.h"
#include "core/storage/server_host.h"
#include "platform/tcp_connect.h"

namespace vpn_core {
namespace {

// The probes' threads, kept from one call to the next: a burst of ping calls would otherwise start and end a dozen
// threads each, and every start and end takes the process's memory-map lock, which the window's thread needs too.
// Never destroyed, so that a probe still running at exit has its pool.
WorkerPool& probe_workers() {
  // Below the window's thread: a burst of probes must not keep it from drawing. With a CPU to spare this changes
  // nothing; on a starved machine a probe may take its end time a little late.
  static WorkerPool& pool =
      *new WorkerPool(kProbesAtOnce, WorkerPool::kDefaultIdleLimit, WorkerPool::Priority::Background);
  return pool;
}

PingResult failed(const ProbeTarget& target, const CoreError& error) {
  return {target.id, std::nullopt, error.message()};
}

}  // namespace

ProbeTarget probe_target(const Profile& profile) { return {profile.address, profile.id, profile.port}; }

OrderedJson ping_result_to_json(const PingResult& result) {
  OrderedJson out = OrderedJson::object();
  out["id"] = result.id.to_string();
  out["latencyMs"] = result.latency_ms ? OrderedJson(*result.latency_ms) : OrderedJson(nullptr);
  out["error"] = result.error ? OrderedJson(*result.error) : OrderedJson(nullptr);
  return out;
}

OrderedJson ping_results_to_json(const std::vector<PingResult>& results) {
  OrderedJson out = OrderedJson::array();
  for (const PingResult& result : results) out.push_back(ping_result_to_json(result));
  return out;
}

std::uint32_t latency_from_elapsed(std::chrono::nanoseconds elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (whole < 1) return 1;
  constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint64_t>(whole) > kLargest ? kLargest : static_cast<std::uint32_t>(whole);
}

PingResult probe_server(const ProbeTarget& target, std::chrono::milliseconds time_limit, const HostResolver& resolver) {
  const auto host = dialled_host(target.address);
  if (!host) return failed(target, host.error());
  auto addresses = lookup_server_addresses(*host, target.port, time_limit, resolver);
  if (!addresses) return failed(target, errors::Resolve{*host, std::move(addresses).error()});
  const std::string dialled = format_ip(preferred_address(*addresses));

  const auto start = std::chrono::steady_clock::now();
  auto connected = platform::connect_tcp_once(dialled, target.port, time_limit);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!connected) {
    const platform::TcpConnectFailure& failure = connected.error();
    if (failure.kind == platform::TcpConnectFailure::Kind::TimedOut) {
      return failed(target, errors::Network{"сервер не ответил вовремя"});
    }
    return failed(target, errors::Network{"сервер не принимает соединения (" + failure.system_text + ")"});
  }
  return {target.id, latency_from_elapsed(elapsed), std::nullopt};
}

std::vector<PingResult> probe_servers(std::vector<ProbeTarget> targets, std::chrono::milliseconds time_limit,
                                      const HostResolver& resolver) {
  std::vector<PingResult> results;
  results.reserve(targets.size());
  std::mutex results_lock;
  std::atomic<std::size_t> next{0};

  // The workers are the limiter: each pulls the next target when its probe has ended, so no more than
  // kProbesAtOnce probes look up or connect at any moment, and results are appended as probes finish.
  const auto work = [&] {
    for (std::size_t index = next++; index < targets.size(); index = next++) {
      PingResult result;
      try {
        result = probe_server(targets[index], time_limit, resolver);
      } catch (const std::exception& error) {
        // A probe that broke on an unexpected fault (no thread left for a lookup, say) still answers for its
        // server, with the fault; the others go on.
        log::target("vpn_core::app")->warn("замер задержки прерван err={}", error.what());
        result = failed(targets[index], errors::Platform{fmt::format("замер задержки прерван: {}", error.what())});
      }
      std::lock_guard lock(results_lock);
      results.push_back(std::move(result));
    }
  };

  const std::size_t wanted = std::min(kProbesAtOnce, targets.size());
  vpn_core::Latch done(static_cast<std::ptrdiff_t>(wanted));
  for (std::size_t i = 0; i < wanted; ++i) {
    probe_workers().post([&work, &done] {
      work();
      done.count_down();
    });
  }
  done.wait();
  return results;
}

}  // namespace vpn_core
