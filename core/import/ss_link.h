#pragma once
// Shadowsocks links: SIP002 "ss://userinfo@host:port#name" (user information plain or base64) and the older
// "ss://base64(method:password@host:port)#name".

#include <array>
#include <string_view>

#include "core/base/core_error.h"
#include "core/storage/profile.h"

namespace vpn_core {

// Methods accepted, lower case.
inline constexpr std::array<std::string_view, 11> kShadowsocksMethods = {"aes-128-gcm",
                                                                         "aes-256-gcm",
                                                                         "chacha20-poly1305",
                                                                         "chacha20-ietf-poly1305",
                                                                         "xchacha20-poly1305",
                                                                         "xchacha20-ietf-poly1305",
                                                                         "2022-blake3-aes-128-gcm",
                                                                         "2022-blake3-aes-256-gcm",
                                                                         "2022-blake3-chacha20-poly1305",
                                                                         "none",
                                                                         "plain"};

// `body` is everything after "://", `link` the whole trimmed link; fills the default-constructed `profile`, which
// is worth nothing after a failure.
Result<void> parse_ss_link(std::string_view body, std::string_view link, Profile& profile);

}  // namespace vpn_core
