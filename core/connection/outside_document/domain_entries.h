#pragma once
// Entries of a routing rule's domain list as the core matches them against the name a request carries: plain ones
// anywhere in the name, "keyword:" the same, "regexp:" as a Go regular expression found anywhere in it, "domain:",
// "full:", "dotless:" and the "geosite:"/"ext:" lists as names of some kinds only.

#include <string_view>

namespace vpn_core {

// Whether the entry takes every name a request may carry: an empty plain or "keyword:" entry, an empty "domain:", or
// a pattern that matches names of every shape the program tries (single characters, labels of digits, long names,
// punycode) or that Go's regexp would refuse, which the program cannot judge.
bool domain_entry_takes_every_name(std::string_view entry);

// Whether the entry leaves out most ordinary names: it takes at most a quarter of a fixed set of dotted names of
// many zones and shapes, matched as the core matches it (the names in lower case, as the core lowers them). A named
// list ("geosite:", "ext:", "ext-domain:", "ext-site:") is narrow; an entry with nothing after its kind, and a
// pattern Go's regexp would refuse, are not.
bool domain_entry_is_narrow(std::string_view entry);

}  // namespace vpn_core
