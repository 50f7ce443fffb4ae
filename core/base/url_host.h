#pragma once
// The host parser of the URL Standard, used by parse_url.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/url.h"

namespace vpn_core {

struct UrlHost {
  HostKind kind;
  std::string serialized;
};

// "[...]" is an IPv6 address. Otherwise a special scheme's host is percent-decoded, mapped to ASCII and read as an
// IPv4 address when its last label is a number; a non-special scheme's host is kept opaque. "" is an empty host
// (callers refuse it where the standard does).
std::optional<UrlHost> parse_url_host(std::string_view input, bool is_special);

}  // namespace vpn_core
