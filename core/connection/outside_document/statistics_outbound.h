#pragma once
// The statistics outbound. With a metrics listener the core also adds an outbound that serves /debug/vars and
// /debug/pprof to whatever is routed to it, under the listener's tag, or "Metrics" when it has none. The program names
// that outbound itself, so that nothing of the provider's can reach it: a rule or a fallback names an outbound
// exactly, and a balancer takes every outbound whose tag begins with one of its selectors.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// Replaces every balancer selector that takes every tag ("", in a list or as a piece of a text) by the exact tags of
// the document's outbounds, which is what it takes of them, and never an outbound the core adds of its own. Done
// with or without statistics, so that the preview shows what connecting writes; within the allowance of the geo
// lists' expansion (geo_lists.h), past which the document is refused.
Result<void> spell_out_selectors_of_every_tag(Json& document);

// A tag of which no text of the document (nor a comma-separated piece of one, which the core reads as a list) is the
// whole or a beginning: `preferred`, or, where the document has a prefix of it, a tag that leaves `preferred` before
// that prefix ends. With the selectors of every tag spelt out, no rule, fallback or selector reaches the outbound of
// that tag. None once the document takes every such tag.
std::optional<std::string> tag_out_of_reach(const Json& document, std::string_view preferred);

// That tag for the statistics outbound, from "metrics".
Result<std::string> private_statistics_tag(const Json& document);

}  // namespace vpn_core
