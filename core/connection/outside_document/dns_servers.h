#pragma once
// The DNS servers of a provider's document ("dns.servers"), as the core dials them. An entry is a text or an object
// whose "address" is that text: a plain address ("1.1.1.1", a name, which the core asks over UDP), a URL of a
// scheme ("https://", "tcp://", "quic://", "h2c://" and their "+local" forms, which dial from the machine outside
// routing), "localhost" (the system's own resolver) or "fakedns".

#include <optional>
#include <string_view>

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// The host a DNS server's address text is dialled at: a URL's host, or the host of "host[:port]", "[v6][:port]"
// or a bare address, with brackets stripped and white space trimmed as the core's address parser does; an empty
// host for a form the program cannot read as one host; none for the system's resolver and fakedns, which dial none.
std::optional<std::string_view> dns_server_host(std::string_view address);

// True when the entry (a text, or an object with a text "address" in some spelling) is dialled at the user's machine
// or network (is_local_host), at a host the program cannot read as one host or that is neither an IP address
// without a zone nor a DNS name (is_dialable_host), or at a name of numbers alone that is no IP address ("127.1",
// "2130706433"), which a system resolver may read as one. Any other entry is left to the core.
bool is_local_dns_server(const Json& server);

// Removes such entries from every spelling of dns.servers, naming each by place in `removed`.
void drop_local_dns_servers(Json& document, RemovedKeys& removed);

}  // namespace vpn_core
