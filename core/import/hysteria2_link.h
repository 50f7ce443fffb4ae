#pragma once
// Hysteria 2 links: "hysteria2://auth@host[:port]?sni=...&pinSHA256=...#name", also written "hy2://".

#include <string_view>

#include "core/storage/core_error.h"
#include "core/storage/profile.h"

namespace vpn_core {

inline constexpr std::uint16_t kHysteria2DefaultPort = 443;

// `link` is the whole trimmed link.
Result<Profile> parse_hysteria2_link(std::string_view link);

}  // namespace vpn_core
