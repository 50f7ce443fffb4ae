/*
 * Finds a core that ended while the state says connected, and turns that into a failed connection.
 * One round takes the operation permit, then the state lock, moves both cores out of the state and
 * publishes the failure; the cores are stopped only after the state lock is released.
 */
#include "core/connection/crash_watch.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "core/connection/stopping.h"

namespace vpn_core {
namespace {

// sing-box first: when both have ended, the one that carries the user's traffic is the one to report.
CoreProcess* crashed_core(ManagerState& state) {
  for (std::optional<CoreProcess>* core : {&state.singbox, &state.xray}) {
    if (!*core) continue;
    auto exited = poll_core_exit(**core);
    // A core that cannot be polled counts as ended too.
    if (!exited || *exited) return &**core;
  }
  return nullptr;
}

}  // namespace

bool a_core_has_ended(ManagerState& state) { return crashed_core(state) != nullptr; }

bool watch_core_crashes(Manager& manager) {
  auto permit = manager.operation_lock().try_acquire();
  // Tried without waiting: a round that meets a running operation is simply skipped.
  if (!permit) return false;

  std::string message;
  std::optional<CoreProcess> xray;
  std::optional<CoreProcess> singbox;
  {
    auto state = manager.lock_state();
    if (state->state.kind != ConnectionState::Kind::Connected) return false;
    CoreProcess* crashed = crashed_core(*state);
    if (!crashed) return false;
    message = fmt::format("процесс «{}» завершился: {}", crashed->name(), diagnose_core_failure(*crashed));
    xray = std::exchange(state->xray, std::nullopt);
    singbox = std::exchange(state->singbox, std::nullopt);
    // The new generation makes a check started for the old connection drop its result in
    // apply_outcome.
    state->generation += 1;
    state->state = ConnectionState::failed(message);
    state->connected_at_ms.reset();
    state->metrics_port.reset();
    state->check = CheckState::idle();
    state.send_status();
  }
  manager.push_app_log_owned(LogLevel::Error, fmt::format("обнаружено падение: {}", message));
  if (singbox) stop_core(std::move(*singbox), kSingboxStopGrace);
  if (xray) stop_core(std::move(*xray), kXrayStopGrace);
  return true;
}

}  // namespace vpn_core
