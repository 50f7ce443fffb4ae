#pragma once
// The statistics outbound. With a metrics listener the core also adds an outbound that serves /debug/vars and
// /debug/pprof to whatever is routed to it, under the listener's tag, or "Metrics" when it has none. The program names
// that outbound itself, so that nothing of the provider's can reach it: a rule or a fallback names an outbound
// exactly, and a balancer takes every outbound whose tag begins with one of its selectors.

#include <string>

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// A tag that no text of the document (nor a comma-separated piece of one, which the core reads as a list) equals or
// begins: "metrics", or, where the document has a prefix of it, a tag that leaves "metrics" before that prefix ends.
// A balancer selector that takes every tag ("", in a list or as a piece of a text) is replaced by the exact tags
// of the document's outbounds, within the allowance of the geo lists' expansion (geo_lists.h); past it the document
// is refused.
Result<std::string> private_statistics_tag(Json& document);

}  // namespace vpn_core
