#pragma once
// An address of a core's configuration (a server's, a download leg's, a DNS server's, a dns.hosts value) as the
// core's ParseAddress reads it: one pair of enclosing brackets stripped, then, when the text begins or ends with
// anything but an ASCII letter or digit, Unicode white space trimmed as Go's strings.TrimSpace trims it. So
// "[ 127.0.0.1 ]" is 127.0.0.1.

#include <optional>
#include <string_view>

namespace vpn_core {

std::string_view core_address_text(std::string_view text);

// A host (read with core_address_text) that the core and Go's dialler read alike: an IP address without a zone, or a
// DNS name, labels of ASCII letters, digits, "-" and "_" of 1-63 characters each, at most 253 in all, with an
// optional final dot. Anything else the core takes for a name and Go's dialler reads again by rules of its own:
// "[::ffff:127.0.0.1%x]" is such a name to the core and 127.0.0.1 with a zone to Go.
bool is_dialable_host(std::string_view host);

// The host of an authority written "host", "host:port", "[v6]" or "[v6]:port" (a bare IPv6 address has more than
// one colon and no port); empty for anything else around brackets. The host is as written: read it with
// core_address_text.
std::string_view authority_host(std::string_view authority);

// The host of "scheme://authority/...", read with the two above: none without "://"; empty when the authority holds
// user information ("user@host"), which the cores' readers do not agree on.
std::optional<std::string_view> url_host(std::string_view url);

}  // namespace vpn_core
