/*
 * Carries out a connect request by one of two paths. With an id, or with the automatic choice off,
 * one profile is looked up and connected; otherwise the usable servers are probed, ranked by
 * latency and tried in that order. Both paths copy what they need out of the App's locks first,
 * then hand a profile and the core settings to connect_profile, and answer with the manager's
 * status read after it succeeded.
 */
#include "core/app/auto_connect.h"

#include <fmt/format.h>

#include "core/base/result.h"
#include "core/connection/connect.h"
#include "core/connection/server_choice.h"
#include "core/connection/server_probe.h"

namespace vpn_core {
namespace {

bool may_start_automatic_choice(const ConnectionState& state) {
  return state.kind == ConnectionState::Kind::Disconnected || state.kind == ConnectionState::Kind::Failed;
}

// The settings in force as the documents need them, or ElevationRequired for TUN mode without the rights.
Result<CoreSettings> settings_for_connect(App& app, const ConnectSystem& system) {
  const AppSettings settings = app.settings_lock.copy();
  // The rights are asked for only in TUN mode; other modes never call is_elevated.
  if (settings.mode == ConnectionMode::Tun && !system.is_elevated())
    return std::unexpected(errors::ElevationRequired{});
  return core_settings(settings, app.own_exe_names);
}

Result<Status> connected(App& app, Result<void> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome).error());
  return app.manager->current_status();
}

Result<Status> connect_directly(App& app, const std::optional<Uuid>& id, const ConnectSystem& system) {
  // The lambda bounds the store lock, which is released before the settings are read and the
  // connect starts.
  Result<Profile> profile = [&]() -> Result<Profile> {
    auto store = app.store_lock.lock();
    TRY_ASSIGN(Profile found, find_profile(*store, id));
    // Comes after find_profile, so an id that is not found leaves the selection as it was.
    if (id) TRY(select_stored_profile(*store, *id));
    return found;
  }();
  if (!profile) return std::unexpected(std::move(profile).error());
  TRY_ASSIGN(CoreSettings core, settings_for_connect(app, system));
  // connect_profile makes the test for an existing connection itself.
  return connected(app, connect_profile(*app.manager, std::move(*profile), std::move(core), system.resolver));
}

Result<Status> connect_fastest(App& app, const ConnectSystem& system) {
  Manager& manager = *app.manager;
  // Tested before the probes, so that a request made while a connection exists ends without
  // measuring servers.
  if (!may_start_automatic_choice(manager.current_status().state)) return std::unexpected(errors::AlreadyConnected{});
  // Read once for all tries, and before the probes, so missing rights end the request early.
  TRY_ASSIGN(const CoreSettings core, settings_for_connect(app, system));

  std::vector<Profile> candidates;
  {
    auto store = app.store_lock.lock();
    for (const Profile& profile : store->data().profiles) {
      if (is_auto_select_candidate(profile)) candidates.push_back(profile);
    }
  }
  if (candidates.empty()) return std::unexpected(errors::NoProfileSelected{});

  manager.push_app_log_owned(LogLevel::Info,
                             fmt::format("автовыбор: замер задержки до серверов ({})…", candidates.size()));
  // Built in the order of candidates, which stay here because the ranking takes them together with
  // the results.
  std::vector<ProbeTarget> targets;
  targets.reserve(candidates.size());
  for (const Profile& candidate : candidates) targets.push_back(probe_target(candidate));
  const std::vector<PingResult> results = probe_servers(std::move(targets), kProbeTimeLimit, system.resolver);

  std::vector<RankedServer> ranked = rank_by_latency(std::move(candidates), results);
  if (ranked.empty()) return std::unexpected(errors::NoServerResponded{});
  if (ranked.size() > kAutoSelectTries) ranked.resize(kAutoSelectTries);

  std::optional<CoreError> last_error;
  for (RankedServer& server : ranked) {
    manager.push_app_log_owned(LogLevel::Info,
                               fmt::format("автовыбор: «{}», задержка {} мс", server.profile.name, server.latency_ms));
    Result<void> outcome = connect_profile(manager, std::move(server.profile), core, system.resolver);
    if (outcome) return manager.current_status();
    // An error that another server would not cure ends the tries at once and is returned as it is.
    if (!next_server_may_help(outcome.error())) return std::unexpected(std::move(outcome).error());
    manager.push_app_log_owned(LogLevel::Info, fmt::format("автовыбор: сервер не поднялся ({}), пробуем следующий",
                                                           outcome.error().message()));
    last_error = std::move(outcome).error();
  }
  // last_error is set here: ranked is not empty, and a pass that does not return stores its error.
  return std::unexpected(std::move(*last_error));
}

}  // namespace

Result<Status> connect_with_auto_select(App& app, const std::optional<Uuid>& id, const ConnectSystem& system) {
  if (id) return connect_directly(app, id, system);
  // The lock lives only until the end of this statement; both paths below lock the store again.
  const bool automatic = app.store_lock.lock()->data().auto_select;
  if (automatic) return connect_fastest(app, system);
  return connect_directly(app, std::nullopt, system);
}

}  // namespace vpn_core
