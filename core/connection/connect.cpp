#include "core/connection/connect.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "core/base/go_json_keys.h"
#include "core/base/result.h"
#include "core/connection/core_files.h"
#include "core/connection/core_process.h"
#include "core/connection/dial_targets.h"
#include "core/connection/given_ports.h"
#include "core/connection/internet_check.h"
#include "core/connection/local_ports.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/final_rules.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/outside_document/provider_outbounds.h"
#include "core/connection/singbox_config.h"
#include "core/connection/stopping.h"
#include "core/connection/xray_config.h"
#include "core/storage/atomic_write.h"
#include "core/storage/data_dir.h"
#include "platform/wall_clock.h"

namespace vpn_core {
namespace {

// A disconnect or another connect holds operation_lock only across its own bounded waits.
constexpr auto kOperationLockLimit = std::chrono::seconds(120);

struct ResolvedServers {
  ResolvedHosts hosts;
  // The hosts of the servers whose name did not resolve, which the document dials nowhere.
  SkippedServers skipped;
  // The servers in endpoint order, without the skipped ones, and the download legs.
  DialTargets targets;
};

struct RunningCores {
  CoreProcess xray;
  std::optional<CoreProcess> singbox;
};

bool is_tun(const CoreSettings& settings) { return settings.mode == ConnectionMode::Tun; }

Result<void> refuse_unusable(const Manager& manager, const Profile& profile, const CoreSettings& settings) {
  TRY(reject_placeholder_profile(profile));
  TRY(validate_profile_for_xray(profile));
  TRY(create_data_dirs(manager.data_dir()));
  TRY(core_installed(manager.data_dir(), is_tun(settings)));
  TRY(check_geo_files(manager.data_dir(), profile));
  return {};
}

// Proxy mode keeps the configured ports or fails; TUN mode moves to two free ones, since nothing outside the
// program talks to its inbounds there.
Result<void> settle_ports(Manager& manager, CoreSettings& settings) {
  if (!is_tun(settings)) {
    TRY(ensure_port_free(settings.socks_port));
    TRY(ensure_port_free(settings.http_port));
    return {};
  }
  if (!port_is_busy(settings.socks_port) && !port_is_busy(settings.http_port)) return {};
  TRY_ASSIGN(const auto ports, manager.pick_two_free_ports());
  manager.push_app_log_owned(LogLevel::Info,
                             fmt::format("порты {}/{} заняты другой программой — туннель использует свободные {}/{}",
                                         settings.socks_port, settings.http_port, ports.first, ports.second));
  settings.socks_port = ports.first;
  settings.http_port = ports.second;
  return {};
}

std::uint64_t enter_connecting(Manager& manager, const Profile& profile, const CoreSettings& settings) {
  auto state = manager.lock_state();
  state->generation += 1;
  state->state = ConnectionState::connecting();
  state->mode = settings.mode;
  state->stats_tags = stats_tags_for(profile);
  state->profile = profile;
  state->socks_port = settings.socks_port;
  state->http_port = settings.http_port;
  state->metrics_port.reset();
  state->connected_at_ms.reset();
  state->check = CheckState::idle();
  state->stats_baseline.time.reset();
  state.send_status();
  return state->generation;
}

// An XHTTP download leg's name is dialled at the address looked up here, which must be no address of the user's
// machine or network; without an answer the core would look it up itself, so the attempt ends. The answers are those
// of the legs with a name to look up, in order.
Result<void> resolve_download_legs(Manager& manager, std::vector<DialTarget>& legs, std::span<LookupAnswer> answers) {
  auto answer = answers.begin();
  for (DialTarget& leg : legs) {
    if (!leg.lookup) continue;
    LookupAnswer& found = *answer++;
    if (!found) return std::unexpected(errors::Resolve{*leg.lookup, found.error()});
    TRY(refuse_local_leg_answer(leg.host, *found));
    manager.push_app_log_owned(
        LogLevel::Info, fmt::format("адрес загрузки XHTTP {} → {}", *leg.lookup, format_ip(preferred_address(*found))));
    leg.addresses = std::move(*found);
  }
  return {};
}

// The names left to look up (dial_targets.h) are looked up all at once under the one limit, the download legs' with
// the servers'; their answers are taken in endpoint order. With several servers a name that does not resolve is
// skipped (the document blocks it); with one it ends the attempt.
Result<ResolvedServers> resolve_servers(Manager& manager, const Profile& profile, const HostResolver& resolver,
                                        Clock& lookup_clock) {
  TRY_ASSIGN(DialTargets targets, dial_targets(profile));
  std::vector<HostLookup> lookups;
  for (const auto* list : {&targets.servers, &targets.legs}) {
    for (const DialTarget& target : *list) {
      if (target.lookup) lookups.push_back({*target.lookup, target.port});
    }
  }
  std::vector<LookupAnswer> answers = lookup_server_addresses_all(lookups, kServerLookupLimit, resolver, lookup_clock);

  ResolvedServers resolved;
  std::optional<CoreError> last_failure;
  auto answer = answers.begin();
  const std::size_t server_count = targets.servers.size();
  for (DialTarget& server : targets.servers) {
    // The document's own hosts may answer a name with no address at all: the core then has none to dial.
    LookupAnswer found = server.addresses.empty() && !server.lookup
                             ? LookupAnswer(std::unexpected("в dns.hosts конфига для него нет IP-адреса"))
                             : LookupAnswer(std::vector<IpAddress>{});
    if (server.lookup) found = std::move(*answer++);
    if (!found) {
      CoreError error = errors::Resolve{server.lookup.value_or(server.host), found.error()};
      if (server_count == 1) return std::unexpected(std::move(error));
      manager.push_app_log_owned(LogLevel::Warning, fmt::format("{} — сервер пропущен", error.message()));
      resolved.skipped.insert(server.host);
      last_failure = std::move(error);
      continue;
    }
    if (server.lookup) server.addresses = std::move(*found);
    if (!parse_ip_literal(server.host)) {
      manager.push_app_log_owned(LogLevel::Info, fmt::format("адрес сервера {} → {}", server.host,
                                                             format_ip(preferred_address(server.addresses))));
    }
    resolved.targets.servers.push_back(std::move(server));
  }
  if (resolved.targets.servers.empty()) {
    if (last_failure) return std::unexpected(std::move(*last_failure));
    return std::unexpected(errors::UnusableProfile{"в профиле не указан ни один сервер"});
  }
  resolved.targets.legs = std::move(targets.legs);
  TRY(resolve_download_legs(manager, resolved.targets.legs, std::span(answer, answers.end())));
  resolved.hosts = pinned_hosts(resolved.targets);
  return resolved;
}

// The core is ready once every check has passed, in order. A core that ends because another program holds one of
// the ports it was given fails with PortTaken.
Result<CoreProcess> start_core(Manager& manager, const std::string& name, const std::filesystem::path& exe,
                               const std::filesystem::path& document, std::initializer_list<ReadyCheck> ready,
                               std::chrono::milliseconds stop_grace, std::span<const GivenPort> given = {}) {
  TRY_ASSIGN(CoreProcess core,
             spawn_core(name, exe, {"run", "-c", path_text(document)}, manager.data_dir(), manager.log_channel()));
  for (const ReadyCheck& check : ready) {
    if (auto waited = wait_for_core_port(core, check); !waited) {
      CoreError error = std::move(waited).error();
      if (error.is<errors::ProcessDied>()) {
        if (auto taken = taken_port(core, given)) error = std::move(*taken);
      }
      stop_core(std::move(core), stop_grace);
      return std::unexpected(std::move(error));
    }
  }
  return core;
}

Result<CoreProcess> start_singbox(Manager& manager, const CoreSettings& settings, const ServerAddresses& servers) {
  const std::filesystem::path& data_dir = manager.data_dir();
  TRY_ASSIGN(Json document, build_singbox_config(settings, servers));
  TRY(write_config_file(singbox_config_path(data_dir), document));
  return start_core(manager, "sing-box", singbox_exe_path(data_dir), singbox_config_path(data_dir),
                    {ReadyDelay{manager.singbox_ready_delay()}}, kSingboxStopGrace);
}

// Xray's document for the settings as they stand, with a statistics port chosen afresh. Without a free port the
// connection simply runs without statistics.
Result<Json> xray_document(const Manager& manager, const Profile& profile, CoreSettings& settings,
                           const ResolvedServers& servers) {
  settings.metrics_port.reset();
  if (settings.traffic_stats) {
    if (auto port = manager.pick_free_port()) settings.metrics_port = *port;
  }
  return build_xray_config(profile, settings, servers.hosts, servers.skipped);
}

// Every core started here is stopped again before a failure is returned.
Result<RunningCores> start_cores(Manager& manager, const CoreSettings& settings, const ResolvedServers& servers,
                                 const Json& document) {
  const std::filesystem::path& data_dir = manager.data_dir();
  TRY(write_config_file(xray_config_path(data_dir), document));
  // Xray opens its inbounds one after the other, so the SOCKS port may accept while the HTTP port, through which
  // the internet check goes at once, is not listening yet: the connection is up when both accept.
  const std::vector<GivenPort> given = xray_ports(settings);
  TRY_ASSIGN(CoreProcess xray,
             start_core(manager, "xray", xray_exe_path(data_dir), xray_config_path(data_dir),
                        {ReadyPort{settings.socks_port}, ReadyPort{settings.http_port}}, kXrayStopGrace, given));
  if (!is_tun(settings)) return RunningCores{std::move(xray), std::nullopt};

  auto singbox = start_singbox(manager, settings, around_the_tunnel(servers.targets, document));
  if (!singbox) {
    stop_core(std::move(xray), kXrayStopGrace);
    return std::unexpected(std::move(singbox).error());
  }
  return RunningCores{std::move(xray), std::move(*singbox)};
}

// Another program took a port the program had chosen before the core bound it: that kind of port is chosen
// again, the statistics port with the next document, TUN mode's two inbounds together.
Result<void> choose_again(Manager& manager, CoreSettings& settings, const errors::PortTaken& taken) {
  const std::string what = fmt::format("порт {} 127.0.0.1:{} занят другой программой — ядро «{}» не смогло его открыть",
                                       port_use_word(taken.use), taken.port, taken.core);
  if (taken.use == errors::PortTaken::Use::Statistics) {
    manager.push_app_log_owned(LogLevel::Warning, fmt::format("{}, пробуем снова с другим портом", what));
    return {};
  }
  TRY_ASSIGN(const auto ports, manager.pick_two_free_ports());
  manager.push_app_log_owned(LogLevel::Warning, fmt::format("{}, пробуем снова: туннель использует свободные {}/{}",
                                                            what, ports.first, ports.second));
  settings.socks_port = ports.first;
  settings.http_port = ports.second;
  return {};
}

// An Xray older than the first release with final rules ignores the block that every freedom outbound of a provider's
// document begins with (final_rules.h): the user is told once per connect. An unknown version says nothing.
void warn_of_core_without_final_rules(Manager& manager, const Json& document) {
  if (!has_freedom_outbound(document)) return;
  const CoreInfo xray =
      probe_core_version(CoreKind::Xray, xray_exe_path(manager.data_dir()), manager.version_probe_limit());
  if (!xray.version || !is_version_before(*xray.version, kFinalRulesXrayVersion)) return;
  manager.push_app_log_owned(LogLevel::Warning,
                             fmt::format("установленное ядро Xray {} старше {} и не проверяет, куда подключаются "
                                         "прямые выходы конфига провайдера; обновите ядро в настройках",
                                         *xray.version, kFinalRulesXrayVersion));
}

// A core that could not take a port the program chose is started once more on newly chosen ones.
Result<RunningCores> bring_up(Manager& manager, const Profile& profile, CoreSettings& settings,
                              const HostResolver& resolver, Clock& lookup_clock) {
  auto servers = resolve_servers(manager, profile, resolver, lookup_clock);

  // A document that refuses itself says more than a failed lookup of a server it refuses anyway.
  TRY_ASSIGN(Json document, xray_document(manager, profile, settings, servers ? *servers : ResolvedServers{}));
  if (!servers) return std::unexpected(std::move(servers).error());
  if (profile.template_) {
    manager.push_app_log(LogLevel::Info,
                         "используется конфиг провайдера: его маршрутизация и автовыбор сервера сохранены");
    warn_of_core_without_final_rules(manager, document);
  }
  auto cores = start_cores(manager, settings, *servers, document);
  const auto* taken = cores ? nullptr : cores.error().get_if<errors::PortTaken>();
  if (!taken || !taken->chosen) return cores;
  TRY(choose_again(manager, settings, *taken));
  TRY_ASSIGN(document, xray_document(manager, profile, settings, *servers));
  return start_cores(manager, settings, *servers, document);
}

std::uint64_t unix_now_ms() {
  const std::int64_t now = platform::unix_time_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

std::vector<std::string> stats_tags_for(const Profile& profile) {
  if (!profile.template_) return {"proxy"};
  std::vector<std::string> tags;
  if (!profile.template_->is_object()) return tags;
  const Json* outbounds = find_field(*profile.template_, "outbounds");
  if (!outbounds || !outbounds->is_array()) return tags;
  for (const Json& outbound : *outbounds) {
    if (auto tag = server_outbound_tag(outbound)) tags.push_back(std::move(*tag));
  }
  return tags;
}

Result<void> write_config_file(const std::filesystem::path& path, const Json& document) {
  return write_file_atomic(path, to_pretty_json(document));
}

Result<void> connect_profile(Manager& manager, Profile profile, CoreSettings settings, const HostResolver& resolver,
                             Clock& lookup_clock) {
  auto permit = manager.operation_lock().acquire(kOperationLockLimit);
  if (!permit) return std::unexpected(errors::Platform{"предыдущая операция с подключением не завершилась вовремя"});
  {
    auto state = manager.lock_state();
    const auto kind = state->state.kind;
    if (kind == ConnectionState::Kind::Connecting || kind == ConnectionState::Kind::Connected) {
      return std::unexpected(errors::AlreadyConnected{});
    }
  }
  TRY(refuse_unusable(manager, profile, settings));
  TRY(settle_ports(manager, settings));

  const std::uint64_t generation = enter_connecting(manager, profile, settings);
  manager.push_app_log_owned(LogLevel::Info, fmt::format("подключение к «{}» в режиме {}…", profile.name,
                                                         is_tun(settings) ? "TUN" : "прокси"));

  auto cores = bring_up(manager, profile, settings, resolver, lookup_clock);
  if (!cores) {
    const std::string text = cores.error().message();
    manager.push_app_log_owned(LogLevel::Error, fmt::format("ошибка подключения: {}", text));
    auto state = manager.lock_state();
    state->state = ConnectionState::failed(text);
    state.send_status();
    return std::unexpected(std::move(cores).error());
  }

  {
    auto state = manager.lock_state();
    state->xray = std::move(cores->xray);
    state->singbox = std::move(cores->singbox);
    state->socks_port = settings.socks_port;
    state->http_port = settings.http_port;
    state->metrics_port = settings.metrics_port;
    state->state = ConnectionState::connected();
    state->connected_at_ms = unix_now_ms();
    state->check = CheckState::checking();
    state.send_status();
  }
  manager.push_app_log_owned(LogLevel::Info, fmt::format("подключено к «{}»", profile.name));
  spawn_internet_check(manager, generation, settings.http_port);
  return {};
}

}  // namespace vpn_core
