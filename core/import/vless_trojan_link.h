#pragma once
// VLESS and Trojan links: "vless://uuid@host:port?params#name" and "trojan://password@host:port?params#name".

#include <string_view>

#include "core/import/share_link.h"

namespace vpn_core {

inline constexpr std::string_view kInsecureLinkWarning =
    "ссылка просит отключить проверку сертификата; в Xray 26 такой опции нет, проверка останется включённой";

// `link` is the whole trimmed link, `kind` "vless" or "trojan"; fills the default-constructed `out`, which is worth
// nothing after a failure.
Result<void> parse_vless_or_trojan(std::string_view link, std::string_view kind, ParsedLink& out);

}  // namespace vpn_core
