#pragma once
// The URL side of the links that are URLs (VLESS, Trojan, Hysteria 2): parsing with the link texts for failures,
// the server host, the decoded user parts and the query map.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/url.h"
#include "core/import/link_fields.h"
#include "core/storage/core_error.h"

namespace vpn_core {

struct LinkUrl {
  Url url;
  std::string address;  // the host without brackets
  LinkQueryParams params;
};

// ProfileParse "некорректный адрес: ..." when the link is no URL, "в ссылке нет адреса сервера" without a host.
Result<LinkUrl> parse_link_url(std::string_view link);

// The URL of a link in the shape nearly every share link has ("scheme://user@host:port/?query#fragment" in
// printable ASCII, with nothing that the URL rules would encode, resolve or refuse), read by slicing: the same Url
// that parse_url gives, several times faster. Absent for anything else, which then goes through parse_url. The
// fuzz target checks the two against each other.
std::optional<Url> parse_plain_link_url(std::string_view link);

}  // namespace vpn_core
