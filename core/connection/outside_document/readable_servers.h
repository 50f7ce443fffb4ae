#pragma once
// A server the core would dial at an address it reads otherwise than Go's dialler: "[[::ffff:127.0.0.1%x]]" loses one
// pair of brackets to the core, stays a name (the zone stops its IP reader) and is dialled by Go as 127.0.0.1 with
// a zone, which may be the program's own inbound. The program cannot judge where such an address leads.

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// Refuses a document with a server (any entry of a server outbound) or an XHTTP download leg (of any outbound's stream
// settings) whose host, as the core reads it, is neither an IP address without a zone nor a DNS name
// (is_dialable_host, core/base/go_address.h).
Result<void> refuse_unreadable_servers(const Json& document);

}  // namespace vpn_core
