#pragma once
// Whether a routing rule is a narrow exception: one of its conditions, as the core matches it, holds only for a
// small share of what a user visits. Global mode keeps a provider's rule to freedom only when it is one. Keys are
// read as the core reads them (go_json_keys.h); a condition given under several spellings is narrow only when each
// of them is, since the core reads the last.

#include "core/base/json.h"

namespace vpn_core {

// Narrow conditions, each a list whose every entry is narrow (the core takes the list when any entry matches); an
// empty list, null or a value the core would not read is never narrow:
// - "domain" and "domains" (one condition): entries that leave out most ordinary names (domain_entries.h);
// - "ip": entries without "!" whose ranges leave out part of the public IPv4 and of the public IPv6 addresses,
//   country lists in any spelling (ip_ranges.h);
// - "protocol": no entry begins "http", "tls" or "quic" (the core matches a sniffed protocol by prefix);
// - "process": programs by name or full path, no folder (an entry ending in "/" once "\" is "/");
// - "port": a list that takes neither 80 nor 443.
// No other condition (network, inboundTag, sourcePort, source, user, attrs, localIP, localPort, vlessRoute,
// localOS, ...) makes a rule narrow.
bool has_narrow_condition(const Json& rule);

}  // namespace vpn_core
