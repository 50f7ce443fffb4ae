/*
 * Measures whether the internet answers through the local HTTP port and records the result in the
 * connection state. measure makes one timed request, and apply_outcome stores its outcome if the
 * connection is still the one that was checked. The generation ties the two together: it is taken
 * before the request, which runs without the state lock, and compared under the lock afterwards. A
 * failure that coincides with an ended core goes to the crash watch instead.
 */
#include "core/connection/internet_check.h"

#include <fmt/format.h>

#include <cstdlib>
#include <limits>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/connection/crash_watch.h"
#include "core/net/http_client.h"

namespace vpn_core {
namespace {

// Clamped to 1 and the 32-bit maximum: 0.4 ms truncates to 0 and is given as 1, and 12.9 ms
// becomes 12.
std::uint32_t whole_milliseconds(Clock::Duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms < 1) return 1;
  if (static_cast<unsigned long long>(ms) > std::numeric_limits<std::uint32_t>::max()) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(ms);
}

// A check that failed because a core of the connection has ended (one that could not take a port ends just after
// its inbounds began to accept) says nothing of the server: the crash is reported instead, at once unless a connect
// or disconnect holds the operation, else by the crash watch's next round.
void apply_outcome(Manager& manager, std::uint64_t generation, const Result<std::uint32_t>& outcome) {
  bool core_ended = false;
  {
    auto state = manager.lock_state();
    // A result for a connection that has since been replaced or ended is dropped without a log
    // line.
    if (state->generation != generation || state->state.kind != ConnectionState::Kind::Connected) return;
    // The cores are polled only after a failed check; a success is recorded without asking them.
    core_ended = !outcome && a_core_has_ended(*state);
    if (!core_ended) {
      state->check = outcome ? CheckState::ok(*outcome) : CheckState::failed(outcome.error().message());
      state.send_status();
    }
  }
  if (core_ended) {
    // Called after the block above has released the state lock, because the crash watch takes that
    // lock itself.
    watch_core_crashes(manager);
    return;
  }
  if (outcome) {
    manager.push_app_log_owned(LogLevel::Info, fmt::format("доступ в интернет подтверждён, задержка {} мс", *outcome));
  } else {
    manager.push_app_log_owned(
        LogLevel::Warning,
        fmt::format("сервер не пропускает трафик: {}. Проверьте, активна ли подписка, или выберите другой сервер",
                    outcome.error().message()));
  }
}

Result<std::uint32_t> measure(std::uint16_t http_port, std::stop_token stop) {
  TRY_ASSIGN(HttpClient client, build_http_client(http_port));
  HttpRequest request = http_get(connectivity_check_url());
  request.time_limit = kInternetCheckLimit;
  request.head_only = true;
  request.stop = std::move(stop);
  // The clock starts once the client is built, so the latency covers the request alone.
  const auto started = steady_clock().now();
  auto response = client.send(request);
  const auto elapsed = steady_clock().now() - started;
  if (!response) return std::unexpected(describe_http_error(std::move(response).error()));
  if (!response->is_success()) {
    return std::unexpected(errors::Network{fmt::format("проверочный запрос вернул код {}", response->status)});
  }
  return whole_milliseconds(elapsed);
}

}  // namespace

std::string connectivity_check_url() {
  // A variable that is set but empty counts as unset.
  const char* replaced = std::getenv("ORVANE_CONNECTIVITY_CHECK_URL");
  return replaced && *replaced ? std::string(replaced) : std::string(kDefaultConnectivityCheckUrl);
}

Result<std::uint32_t> measure_internet_access(std::uint16_t http_port) { return measure(http_port, {}); }

void check_internet(Manager& manager, std::uint64_t generation, std::uint16_t http_port) {
  apply_outcome(manager, generation, measure(http_port, {}));
}

void spawn_internet_check(Manager& manager, std::uint64_t generation, std::uint16_t http_port) {
  manager.background().spawn([&manager, generation, http_port](std::stop_token stop) {
    auto outcome = measure(http_port, stop);
    // An outcome cut short by the stop would look like a failing server, so it is discarded. The
    // task holds the manager by reference, so the manager must outlive it.
    if (!stop.stop_requested()) apply_outcome(manager, generation, outcome);
  });
}

Result<void> recheck_connection(Manager& manager) {
  std::uint64_t generation = 0;
  std::uint16_t http_port = 0;
  {
    auto state = manager.lock_state();
    if (state->state.kind != ConnectionState::Kind::Connected) return std::unexpected(errors::NotConnected{});
    // The checking mark, the generation and the port are handled under one lock, so all three
    // belong to the same connection. The request is spawned after the lock is released.
    state->check = CheckState::checking();
    state.send_status();
    generation = state->generation;
    http_port = state->http_port;
  }
  spawn_internet_check(manager, generation, http_port);
  return {};
}

}  // namespace vpn_core
