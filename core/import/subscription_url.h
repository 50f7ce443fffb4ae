#pragma once
// Subscription addresses as users paste them: checking an address, digging it out of another VPN client's deep
// link, naming a new subscription after it, and shortening it for log lines so that its path and query (which
// carry the user's token) never reach the log.

#include <array>
#include <string>
#include <string_view>

#include "core/base/core_error.h"

namespace vpn_core {

// Deep-link schemes of other clients whose links are unwrapped, compared whole after ASCII lower-casing.
inline constexpr std::array<std::string_view, 21> kClientLinkSchemes = {
    "happ",     "v2raytun",     "hiddify", "streisand", "v2rayng", "v2rayn",      "v2box",
    "sing-box", "sn",           "clash",   "clashmeta", "mihomo",  "flclash",     "karing",
    "incy",     "shadowrocket", "foxray",  "nekobox",   "nekoray", "koala-clash", "prizrak-box"};

// True when the scheme, ASCII lower-cased, is one of kClientLinkSchemes.
bool is_client_link_scheme(std::string_view scheme);

// The trimmed text, as the user typed it, when it is an http or https URL with a host; otherwise the Subscription
// error "ссылка на подписку некорректна".
Result<std::string> parse_subscription_url(std::string_view text);

// The subscription address inside another client's deep link: a "url" query parameter, else the first http(s)
// address found in the percent-decoded link. scheme is the link's text before "://", ASCII lower-cased.
Result<std::string> resolve_subscription_link(std::string_view link, std::string_view scheme);

// The address's host in the URL parser's form, or "Подписка".
std::string subscription_name_from_url(std::string_view address);

// "scheme://host[:port]/…" with nothing of the path, query, fragment or user info; "<ссылка скрыта>" for a text
// that is no URL with a host.
std::string redact_url(std::string_view address);

}  // namespace vpn_core
