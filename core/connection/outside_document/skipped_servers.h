#pragma once
// A server whose name connecting could not look up is skipped; left in the document under its name, the core would
// look that name up itself, where the program's own lookup refuses an answer of the user's machine or network.

#include "core/base/json.h"
#include "core/connection/xray_parts.h"

namespace vpn_core {

// Replaces every server outbound whose endpoint (outbound_endpoint) is at a skipped host with a blackhole that keeps
// its tags, in every spelling: rules, balancers and dialer chains that name it stay valid, and neither the server's
// name nor its download legs remain for the core to dial.
void block_skipped_servers(Json& document, const SkippedServers& skipped);

}  // namespace vpn_core
