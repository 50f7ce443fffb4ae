#pragma once
// A loopback outbound that routing can hand its own request again: the core follows loopbacks with no limit, so such
// a document would run it out of stack on the first request that takes that way.

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// Refuses, naming the loopback, a document where one can loop (DocumentRouting::looping_loopback).
Result<void> refuse_looping_loopback(const Json& document);

}  // namespace vpn_core
