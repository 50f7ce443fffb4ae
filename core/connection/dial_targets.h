#pragma once
// Where the core dials the servers and XHTTP download legs of a profile, as far as the program can tell without a
// lookup: an IP literal, or the addresses a provider's own dns.hosts answer the name with (the core dials a name
// through them with the "UseIP" socket option, which connecting adds); else the name still to look up, the host
// itself or the name the hosts' chain ends in (document_hosts.h). Connecting looks those up and pins them; the
// preview shows the rest as connecting writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/ip_address.h"
#include "core/base/json.h"
#include "core/connection/singbox_config.h"
#include "core/connection/xray_parts.h"
#include "core/storage/profile.h"

namespace vpn_core {

struct DialTarget {
  std::string host;
  std::uint16_t port = 0;
  // The addresses the core dials: known without a lookup, or the lookup's answer.
  std::vector<IpAddress> addresses;
  // The name to look up; none when the addresses are known.
  std::optional<std::string> lookup;
};

struct DialTargets {
  // In endpoint order (server_endpoints), without those the core would take from the environment or cannot read.
  std::vector<DialTarget> servers;
  // The legs under a name (download_leg_names).
  std::vector<DialTarget> legs;
};

// Refused as server_endpoints refuses.
Result<DialTargets> dial_targets(const Profile& profile);

// The entries connecting writes into dns.hosts (xray_dns) and dials through: every named target with addresses,
// under its host and under the name its chain ends in.
ResolvedHosts pinned_hosts(const DialTargets& targets);

// What goes around the tunnel: the servers the written Xray document can use (usable_servers.h) and their download
// legs, by the addresses known for them, and the names still looked up.
ServerAddresses around_the_tunnel(const DialTargets& targets, const Json& xray_document);

}  // namespace vpn_core
