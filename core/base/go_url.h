#pragma once
// Web addresses as a Go program's net/url reads them (url.Parse, which http.NewRequest calls), for addresses from
// outside that a core will request.

#include <string_view>

namespace vpn_core {

// True when url.Parse takes the text without an error as an http or https address (the scheme in any letter case)
// with "//", a host and a port of decimal digits or none. Stricter than Go where an address is odd anyway: a host
// with a percent escape or a second colon, or an IPv6 literal with a zone, is refused.
bool is_go_http_url(std::string_view text);

}  // namespace vpn_core
