#pragma once
// The keys of a provider's document that reach the core by name: its top-level sections and the keys of its routing
// rules. Everything else goes, in every spelling.

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// Keeps the sections the program knows (routing, dns, outbounds, policy, observatory, burstObservatory, fakeDns,
// version, and log, inbounds, stats and metrics, which the program writes over). "remarks", the document's name,
// goes without a word.
void keep_known_sections(Json& document, RemovedKeys& removed);

// In every rule of routing.rules, keeps "type", "ruleTag" and the keys the core reads as conditions and targets. A
// rule that this leaves without a condition goes whole: it would match everything.
void keep_known_rule_keys(Json& document, RemovedKeys& removed);

}  // namespace vpn_core
