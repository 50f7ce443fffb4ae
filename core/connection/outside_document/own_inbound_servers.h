#pragma once
// A server at the program's own inbounds: the core would hand every request back to itself, and one request takes
// all the core's file descriptors within a second.

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/storage/settings.h"

namespace vpn_core {

// Refuses a document with a server (any entry of a server outbound) on the SOCKS or HTTP port of the settings at a
// loopback or unspecified address (also IPv4-mapped), at "localhost" or a name under it in any letter case and with
// or without the final dot, or at a name that the document's dns.hosts answer with such an address among others or
// send on to such a name (document_hosts.h; connecting writes the addresses it looked up there). Addresses are read
// as the core reads them. A server on another local port, such as the user's own proxy, stays.
Result<void> refuse_servers_at_own_inbounds(const Json& document, const CoreSettings& settings);

}  // namespace vpn_core
