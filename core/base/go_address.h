#pragma once
// An address of a core's configuration (a server's, a download leg's, a DNS server's, a dns.hosts value) as the
// core's ParseAddress reads it: one pair of enclosing brackets stripped, then, when the text begins or ends with
// anything but an ASCII letter or digit, Unicode white space trimmed as Go's strings.TrimSpace trims it. So
// "[ 127.0.0.1 ]" is 127.0.0.1.

#include <string_view>

namespace vpn_core {

std::string_view core_address_text(std::string_view text);

}  // namespace vpn_core
