#pragma once
// Where the release listings of the cores are asked for.

#include <string>
#include <string_view>

namespace vpn_core {

inline constexpr std::string_view kDefaultReleasesUrl = "https://api.github.com";
inline constexpr std::string_view kReleasesUrlVariable = "ORVANE_RELEASES_URL";

// The built-in default, or the address in ORVANE_RELEASES_URL when that is set and not empty (tests point it at
// a loopback release host).
std::string configured_releases_url();

}  // namespace vpn_core
