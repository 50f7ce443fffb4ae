#pragma once
// Loops the core would follow without end: a loopback outbound that routing can hand its own request again (the
// core runs out of stack on the first request that takes that way), and an outbound that dials its server through
// a chain of dialerProxy or proxySettings that comes back to itself, straight or through a loopback.

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// Refuses, naming the outbound, a document where one can loop (DocumentRouting::looping_outbound).
Result<void> refuse_routing_loops(const Json& document);

}  // namespace vpn_core
