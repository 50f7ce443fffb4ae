/*
 * Renders the connection status as JSON, from the nested state and check objects up to the compact
 * text. Each nested object has a "state" word and carries a message or latency only in the states
 * that have one. The top-level keys are present in every status, with null for absent values, so a
 * reader need not test for missing keys.
 */
#include "core/connection/status.h"

#include <fmt/format.h>

namespace vpn_core {

std::string server_text(const std::string& address, std::uint16_t port) {
  // A colon marks an IPv6 literal, whose brackets keep the port apart: "2001:db8::1" with 443
  // gives "[2001:db8::1]:443".
  if (address.find(':') != std::string::npos) return fmt::format("[{}]:{}", address, port);
  return fmt::format("{}:{}", address, port);
}

OrderedJson connection_state_to_json(const ConnectionState& state) {
  using Kind = ConnectionState::Kind;
  switch (state.kind) {
    case Kind::Disconnected:
      return {{"state", "disconnected"}};
    case Kind::Connecting:
      return {{"state", "connecting"}};
    case Kind::Connected:
      return {{"state", "connected"}};
    case Kind::Disconnecting:
      return {{"state", "disconnecting"}};
    case Kind::Failed:
      return {{"state", "failed"}, {"message", state.message}};
  }
  // Reached only if the kind holds a value outside the listed cases; it is then reported as
  // disconnected.
  return {{"state", "disconnected"}};
}

OrderedJson check_state_to_json(const CheckState& check) {
  using Kind = CheckState::Kind;
  switch (check.kind) {
    case Kind::Idle:
      return {{"state", "idle"}};
    case Kind::Checking:
      return {{"state", "checking"}};
    case Kind::Ok:
      return {{"state", "ok"}, {"latencyMs", check.latency_ms}};
    case Kind::Failed:
      return {{"state", "failed"}, {"message", check.message}};
  }
  return {{"state", "idle"}};
}

OrderedJson status_to_json(const Status& status) {
  // A default-constructed JSON value is null, which is how an unset text appears.
  auto optional_text = [](const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(); };
  OrderedJson json = OrderedJson::object();
  json["state"] = connection_state_to_json(status.state);
  json["mode"] = connection_mode_word(status.mode);
  json["profileId"] = status.profile_id ? OrderedJson(status.profile_id->to_string()) : OrderedJson();
  json["profileName"] = optional_text(status.profile_name);
  json["server"] = optional_text(status.server);
  json["socksPort"] = status.socks_port;
  json["httpPort"] = status.http_port;
  json["connectedAtMs"] = status.connected_at_ms ? OrderedJson(*status.connected_at_ms) : OrderedJson();
  json["check"] = check_state_to_json(status.check);
  return json;
}

std::string serialize_status(const Status& status) { return to_compact_json(status_to_json(status)); }

}  // namespace vpn_core
