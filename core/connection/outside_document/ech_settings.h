#pragma once
// The ECH settings of a stream's TLS settings from outside. "echConfigList" is either the configuration itself
// (base64) or, with "://" in it, where the core asks for it at connect, outside routing: "[name+]scheme://host...",
// the schemes of DNS servers (udp, tcp, https, h2c, quic and their "+local" forms). That question leaves the machine
// straight, with "echSockopt", a whole socket options object of its own.

#include <optional>
#include <string_view>

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// The host of the lookup part of an echConfigList as the core dials it (brackets stripped, white space trimmed);
// an empty host for a lookup part the program cannot read as one host; none for a plain configuration.
std::optional<std::string_view> ech_lookup_host(std::string_view config_list);

// True for a plain configuration and for a lookup at a public IP address. A name is looked up when the connection
// is made, through the document's own dns.hosts too, so it may still end on the user's machine.
bool is_kept_ech_config_list(std::string_view config_list);

// Keeps in "echSockopt" (every spelling) what socket options keep, and removes an "echConfigList" (every spelling)
// that is no text the core reads as kept above. `place` names the TLS settings in `removed`.
void keep_known_ech_settings(Json& tls, std::string_view place, RemovedKeys& removed);

}  // namespace vpn_core
