#pragma once
// Profile: one server the user can connect to, with its protocol, transport and TLS settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/base/uuid.h"

namespace vpn_core {

enum class Network { Tcp, Ws, Grpc, Http, HttpUpgrade, Xhttp, Hysteria };
enum class Security { None, Tls, Reality };

std::string_view network_word(Network network);
std::string_view security_word(Security security);
std::optional<Network> network_from_word(std::string_view word);    // exact JSON words only
std::optional<Security> security_from_word(std::string_view word);  // exact JSON words only

struct Vless {
  std::string id;
  std::optional<std::string> flow;
  std::optional<std::string> encryption;
  bool operator==(const Vless&) const = default;
};
struct Vmess {
  std::string id;
  std::uint32_t alter_id = 0;
  std::string security;
  bool operator==(const Vmess&) const = default;
};
struct Trojan {
  std::string password;
  bool operator==(const Trojan&) const = default;
};
struct Shadowsocks {
  std::string method;
  std::string password;
  bool operator==(const Shadowsocks&) const = default;
};
// Hysteria 2.
struct Hysteria {
  std::string auth;
  bool operator==(const Hysteria&) const = default;
};

using ProtocolSettings = std::variant<Vless, Vmess, Trojan, Shadowsocks, Hysteria>;

// The "kind" tag word of a protocol: "vless", "vmess", "trojan", "shadowsocks", "hysteria".
std::string_view protocol_kind(const ProtocolSettings& protocol);

struct StreamSettings {
  Network network = Network::Tcp;
  Security security = Security::None;
  std::optional<std::string> host;
  std::optional<std::string> path;
  std::optional<std::string> service_name;
  std::optional<std::string> header_type;
  std::optional<std::string> mode;
  std::optional<std::string> authority;
  std::optional<std::string> extra;  // XHTTP extra settings as JSON text
  std::optional<std::string> sni;
  std::vector<std::string> alpn;
  std::optional<std::string> fingerprint;
  std::optional<std::string> ech_config_list;
  std::optional<std::string> pinned_peer_cert_sha256;
  std::optional<std::string> verify_peer_cert_by_name;
  std::optional<std::string> public_key;
  std::optional<std::string> short_id;
  std::optional<std::string> spider_x;
  std::optional<std::string> mldsa65_verify;
  bool operator==(const StreamSettings&) const = default;
};

struct Profile {
  Uuid id;
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  ProtocolSettings protocol;
  StreamSettings stream;
  std::optional<std::string> source_link;
  std::optional<Uuid> subscription_id;
  // The provider's own Xray document; when present, connecting uses it instead of the fields above.
  std::optional<Json> template_;
  bool operator==(const Profile&) const = default;
};

// True when the profile is a provider's information row rather than a server.
bool is_placeholder(const Profile& profile);

// Refuses a provider's information row (a placeholder) as a server: UnusableProfile naming it.
Result<void> reject_placeholder_profile(const Profile& profile);

// The transport word of a share link or an Xray configuration, with its aliases ("websocket", "gun", "h2", ...).
Result<Network> parse_network(std::string_view word);

// Reads the JSON form that record_text.h writes.
std::expected<Profile, JsonError> profile_from_json(const Json& value);

}  // namespace vpn_core
