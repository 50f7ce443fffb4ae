#pragma once
// The keys of a provider's Xray document that the program reads or adds to, and the refusal of a document that
// gives one of them twice in one object under two spellings ("Routing" and "routing"): the core would read both
// (merging two objects, or taking the later text or array), so the program could not know what the core runs.

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// UnusableProfile "в конфиге провайдера ключ «K» задан дважды в разном написании: «A» и «B»" (K with its place,
// as "outbounds[0].tag") for the first such key; nothing otherwise. Keys the program only removes or replaces are
// not looked at: every spelling of them goes.
Result<void> refuse_key_clashes(const Json& document);

}  // namespace vpn_core
