// The two JSON forms of the settings record and its reader, which serves settings.json and the page alike.

#include <fmt/format.h>

#include <array>
#include <functional>

#include "core/base/json_fields.h"
#include "core/base/result.h"
#include "core/storage/settings.h"

namespace vpn_core {
namespace {

using ReadField = std::expected<void, JsonError> (*)(const Json&, AppSettings&);

// Ties a JSON key to the function that stores its value. The reader is a plain function pointer,
// which lets the whole table be a compile-time constant.
struct SettingsField {
  std::string_view key;
  ReadField read;
};

// The target field is a template argument, so each instantiation is an ordinary function with the
// ReadField signature and can sit in kFields beside the hand-written readers.
template <auto Member>
std::expected<void, JsonError> read_bool(const Json& value, AppSettings& settings) {
  TRY_ASSIGN(settings.*Member, json_as_bool(value));
  return {};
}

template <auto Member>
std::expected<void, JsonError> read_text(const Json& value, AppSettings& settings) {
  TRY_ASSIGN(settings.*Member, json_as_string(value));
  return {};
}

// Refuses only what does not fit 16 bits. A port of 0 or two equal ports read without error and
// are left to repair_settings and validate_settings.
template <auto Member>
std::expected<void, JsonError> read_port(const Json& value, AppSettings& settings) {
  TRY_ASSIGN(settings.*Member, json_as_unsigned<std::uint16_t>(value, "u16"));
  return {};
}

std::expected<void, JsonError> read_mtu(const Json& value, AppSettings& settings) {
  TRY_ASSIGN(settings.mtu, json_as_unsigned<std::uint32_t>(value, "u32"));
  return {};
}

// An unknown word fails the read of the whole record, unlike an unknown tunStack or logLevel,
// which is read as text and repaired later. In load_settings such a failure means that all the
// settings fall back to their defaults, not just this one.
std::expected<void, JsonError> read_mode(const Json& value, AppSettings& settings) {
  TRY_ASSIGN(const std::string word, json_as_string(value));
  if (word == "proxy")
    settings.mode = ConnectionMode::Proxy;
  else if (word == "tun")
    settings.mode = ConnectionMode::Tun;
  else
    return std::unexpected(JsonError{"unknown variant, expected `proxy` or `tun`", {}});
  return {};
}

std::expected<void, JsonError> read_routing_mode(const Json& value, AppSettings& settings) {
  TRY_ASSIGN(const std::string word, json_as_string(value));
  if (word == "provider")
    settings.routing_mode = RoutingMode::Provider;
  else if (word == "global")
    settings.routing_mode = RoutingMode::Global;
  else
    return std::unexpected(JsonError{"unknown variant, expected `provider` or `global`", {}});
  return {};
}

// The record's keys in their fixed order: the order of both written forms and of the array form.
constexpr std::array<SettingsField, 20> kFields = {{
    {"mode", read_mode},
    {"socksPort", read_port<&AppSettings::socks_port>},
    {"httpPort", read_port<&AppSettings::http_port>},
    {"enableIpv6", read_bool<&AppSettings::enable_ipv6>},
    {"strictRoute", read_bool<&AppSettings::strict_route>},
    {"tunStack", read_text<&AppSettings::tun_stack>},
    {"mtu", read_mtu},
    {"dnsRemote", read_text<&AppSettings::dns_remote>},
    {"dnsLocal", read_text<&AppSettings::dns_local>},
    {"logLevel", read_text<&AppSettings::log_level>},
    {"autoUpdateSubscriptions", read_bool<&AppSettings::auto_update_subscriptions>},
    {"trafficStats", read_bool<&AppSettings::traffic_stats>},
    {"providerConfigs", read_bool<&AppSettings::provider_configs>},
    {"autostart", read_bool<&AppSettings::autostart>},
    {"startMinimized", read_bool<&AppSettings::start_minimized>},
    {"connectOnLaunch", read_bool<&AppSettings::connect_on_launch>},
    {"closeToTray", read_bool<&AppSettings::close_to_tray>},
    {"runAsAdmin", read_bool<&AppSettings::run_as_admin>},
    {"routingMode", read_routing_mode},
    {"telegramViaVpn", read_bool<&AppSettings::telegram_via_vpn>},
}};

// Puts the key in front of the reader's reason, as in "`mode`: unknown variant, expected `proxy`
// or `tun`", since the readers do not know which key they serve.
std::expected<void, JsonError> read_field(const SettingsField& field, const Json& value, AppSettings& settings) {
  auto read = field.read(value, settings);
  if (!read) return std::unexpected(JsonError{fmt::format(kSettingsKeyRefusal, field.key, read.error().message), {}});
  return {};
}

}  // namespace

// Fills a local record that starts with the defaults, so a failure partway hands back the error
// and no half-read settings. Ranges and word lists are not checked here, apart from the two modes;
// the caller does that afterwards.
std::expected<AppSettings, JsonError> settings_from_json(const Json& value) {
  AppSettings settings = default_settings();
  if (value.is_object()) {
    // The loop goes over the table, not over the object. That is what skips unknown keys, and with
    // several bad values the one earliest in kFields is reported.
    for (const SettingsField& field : kFields) {
      if (const auto it = value.find(field.key); it != value.end()) TRY(read_field(field, *it, settings));
    }
    return settings;
  }
  if (value.is_array()) {
    // This check keeps kFields[i] below within the table. The 20 in the message is written out by
    // hand and has to change together with the table's size.
    if (value.size() > kFields.size()) {
      return std::unexpected(
          JsonError{fmt::format("invalid length {}, expected struct AppSettings with 20 elements", value.size()), {}});
    }
    // A shorter array is accepted and its missing tail keeps the defaults: ["tun", 1080] sets mode
    // and socksPort and nothing else.
    for (std::size_t i = 0; i < value.size(); ++i) TRY(read_field(kFields[i], value[i], settings));
    return settings;
  }
  return std::unexpected(invalid_type(value, "struct AppSettings"));
}

std::expected<AppSettings, JsonError> parse_settings(std::string_view text) {
  TRY_ASSIGN(const Json value, parse_json(text));
  return settings_from_json(value);
}

// OrderedJson keeps keys in the order they are first assigned, so the order of these lines is the
// order of the written text. Keys and order must match kFields: a key spelled differently here
// would be skipped as unknown on the next load, and its setting would return to the default. A new
// setting needs a line here, an entry in kFields and a field in AppSettings.
OrderedJson settings_to_ordered_json(const AppSettings& settings) {
  OrderedJson out = OrderedJson::object();
  out["mode"] = connection_mode_word(settings.mode);
  out["socksPort"] = settings.socks_port;
  out["httpPort"] = settings.http_port;
  out["enableIpv6"] = settings.enable_ipv6;
  out["strictRoute"] = settings.strict_route;
  out["tunStack"] = settings.tun_stack;
  out["mtu"] = settings.mtu;
  out["dnsRemote"] = settings.dns_remote;
  out["dnsLocal"] = settings.dns_local;
  out["logLevel"] = settings.log_level;
  out["autoUpdateSubscriptions"] = settings.auto_update_subscriptions;
  out["trafficStats"] = settings.traffic_stats;
  out["providerConfigs"] = settings.provider_configs;
  out["autostart"] = settings.autostart;
  out["startMinimized"] = settings.start_minimized;
  out["connectOnLaunch"] = settings.connect_on_launch;
  out["closeToTray"] = settings.close_to_tray;
  out["runAsAdmin"] = settings.run_as_admin;
  out["routingMode"] = routing_mode_word(settings.routing_mode);
  out["telegramViaVpn"] = settings.telegram_via_vpn;
  return out;
}

std::string settings_to_json(const AppSettings& settings) {
  return to_compact_json(settings_to_ordered_json(settings));
}

std::string settings_to_file_text(const AppSettings& settings) {
  return to_pretty_json(settings_to_ordered_json(settings));
}

}  // namespace vpn_core
