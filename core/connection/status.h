/*
 * Holds the state of one connection at one moment as plain values, which can be compared and
 * turned into JSON. ConnectionState and CheckState each pair a kind with the details that belong
 * to it, and Status joins them with the profile, the ports and the start time. The functions at
 * the end write these records as ordered JSON or as text.
 */
#pragma once
// Status: the published snapshot of the connection, as the page and the tray see it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/storage/settings.h"

namespace vpn_core {

// The factories keep message empty for the kinds other than Failed; code that sets the public
// fields directly has to keep that rule itself.
struct ConnectionState {
  enum class Kind { Disconnected, Connecting, Connected, Disconnecting, Failed };
  Kind kind = Kind::Disconnected;
  std::string message;  // Failed only

  static ConnectionState disconnected() { return {Kind::Disconnected, {}}; }
  static ConnectionState connecting() { return {Kind::Connecting, {}}; }
  static ConnectionState connected() { return {Kind::Connected, {}}; }
  static ConnectionState disconnecting() { return {Kind::Disconnecting, {}}; }
  static ConnectionState failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  bool operator==(const ConnectionState&) const = default;
};

// ok(0) still differs from idle(), since kind is compared along with the latency.
struct CheckState {
  enum class Kind { Idle, Checking, Ok, Failed };
  Kind kind = Kind::Idle;
  std::uint32_t latency_ms = 0;  // Ok only
  std::string message;           // Failed only

  static CheckState idle() { return {Kind::Idle, 0, {}}; }
  static CheckState checking() { return {Kind::Checking, 0, {}}; }
  static CheckState ok(std::uint32_t latency_ms) { return {Kind::Ok, latency_ms, {}}; }
  static CheckState failed(std::string message) { return {Kind::Failed, 0, std::move(message)}; }
  bool operator==(const CheckState&) const = default;
};

struct Status {
  ConnectionState state;
  ConnectionMode mode = ConnectionMode::Proxy;
  std::optional<Uuid> profile_id;
  std::optional<std::string> profile_name;
  std::optional<std::string> server;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  // Empty means no start time, which equality keeps apart from a time of 0.
  std::optional<std::uint64_t> connected_at_ms;
  CheckState check;
  // Memberwise, so a newly added field takes part in the comparison by itself.
  bool operator==(const Status&) const = default;
};

// "host:port", or "[host]:port" when the host contains a ":".
std::string server_text(const std::string& address, std::uint16_t port);

OrderedJson connection_state_to_json(const ConnectionState& state);
OrderedJson check_state_to_json(const CheckState& check);
OrderedJson status_to_json(const Status& status);
// The compact JSON text of the record.
std::string serialize_status(const Status& status);

}  // namespace vpn_core
