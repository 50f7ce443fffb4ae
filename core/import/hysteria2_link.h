#pragma once
// Hysteria 2 links: "hysteria2://auth@host[:port]?sni=...&pinSHA256=...#name", also written "hy2://".

#include <string_view>

#include "core/base/core_error.h"
#include "core/storage/profile.h"

namespace vpn_core {

inline constexpr std::uint16_t kHysteria2DefaultPort = 443;

// `link` is the whole trimmed link; fills the default-constructed `profile`, which is worth nothing after a failure.
Result<void> parse_hysteria2_link(std::string_view link, Profile& profile);

}  // namespace vpn_core
