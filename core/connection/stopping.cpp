/*
 * Ends the core processes and brings the connection state back to disconnected. stop_connection
 * holds the operation lock for the whole run, takes both cores out of the shared state, passes
 * them one by one to stop_core and then resets the state. The state lock is held only for the
 * short blocks before and after the stops, because stop_core can wait for seconds.
 */
#include "core/connection/stopping.h"

#include <fmt/format.h>

#include "core/base/log.h"

namespace vpn_core {
namespace {

// A connect holds operation_lock across its own bounded waits (the server lookups' one limit, the readiness of
// both cores, the stops after a failure), which end well within this.
constexpr auto kOperationLockLimit = std::chrono::seconds(120);

// The static local is made on the first call, and later calls return the same logger.
const std::shared_ptr<spdlog::logger>& process_log() {
  static const std::shared_ptr<spdlog::logger> logger = log::target("vpn_core::process");
  return logger;
}

std::string status_text(const std::optional<platform::ExitStatus>& status) {
  return status ? platform::describe(*status) : "unknown exit status";
}

}  // namespace

// The core is taken by value, so its handle is released on return whichever path is taken. With
// both cores running, the waits add up to at most 5 + 5 s for sing-box and 3 + 5 s for Xray, 18 s
// in all.
StopOutcome stop_core(CoreProcess core, std::chrono::milliseconds grace) {
  platform::ChildProcess& child = core.child();
  // Two tests are needed: the outer one is false when the query failed, the inner one when the
  // process still runs. In both cases the stop goes on.
  if (auto exited = child.try_wait(); exited && *exited) return StopOutcome::AlreadyExited;

  std::uint32_t pid = child.pid();
  if (auto sent = child.soft_stop(); !sent) {
    CoreError error = errors::Platform{fmt::format("не удалось отправить сигнал остановки процессу {}", pid)};
    process_log()->debug("мягкая остановка недоступна name={} err={}", core.name(), error.message());
  } else {
    auto ended = child.wait_for(grace);
    if (ended && *ended) {
      process_log()->info("ядро остановлено штатно name={} status={}", core.name(), status_text(*ended));
      return StopOutcome::Graceful;
    }
    if (ended) {
      process_log()->warn("ядро не остановилось штатно вовремя name={} grace={}ms", core.name(), grace.count());
    } else {
      process_log()->warn("ошибка ожидания ядра name={} err={}", core.name(), ended.error().message());
    }
  }

  if (auto killed = child.kill(); !killed) {
    process_log()->debug("процесс уже завершён name={} err={}", core.name(), killed.error().message());
  } else {
    // The kill has been sent, so dropping the handle need not send another.
    child.set_kill_on_drop(false);
  }
  // Runs after a failed kill too. The result changes only the log: the outcome is Forced either
  // way.
  if (auto ended = child.wait_for(kForcedStopWait); ended && !*ended) {
    process_log()->warn("ядро не завершилось даже принудительно за 5 секунд name={}", core.name());
  }
  return StopOutcome::Forced;
}

Status stop_connection(Manager& manager) {
  auto permit = manager.operation_lock().acquire(kOperationLockLimit);
  if (!permit) {
    process_log()->warn("отключение не дождалось окончания другой операции");
    // Nothing has been changed here, so the returned status may still show a live connection.
    return manager.current_status();
  }

  std::optional<CoreProcess> xray;
  std::optional<CoreProcess> singbox;
  {
    auto state = manager.lock_state();
    if (state->xray || state->singbox) {
      state->state = ConnectionState::disconnecting();
      state.send_status();
    }
    // std::exchange leaves the shared optionals empty; a plain move would leave them engaged with
    // moved-from cores.
    xray = std::exchange(state->xray, std::nullopt);
    singbox = std::exchange(state->singbox, std::nullopt);
  }
  bool had_core = xray || singbox;

  if (singbox && stop_core(std::move(*singbox), kSingboxStopGrace) == StopOutcome::Forced) {
    manager.push_app_log(LogLevel::Warning,
                         "sing-box остановлен принудительно; если пропал интернет — переподключите сеть");
  }
  if (xray) stop_core(std::move(*xray), kXrayStopGrace);

  {
    // Runs without a core as well, so a Failed state is also cleared by a disconnect.
    auto state = manager.lock_state();
    // A take_traffic_sample that copied the old generation sees the change and drops its result.
    state->generation += 1;
    state->state = ConnectionState::disconnected();
    state->profile.reset();
    state->connected_at_ms.reset();
    state->metrics_port.reset();
    state->check = CheckState::idle();
    // Clearing the time is enough: traffic_sample ignores the stored totals when there is no time.
    state->stats_baseline.time.reset();
    state.send_status();
  }
  if (had_core) manager.push_app_log(LogLevel::Info, "соединение разорвано");
  return manager.current_status();
}

}  // namespace vpn_core
