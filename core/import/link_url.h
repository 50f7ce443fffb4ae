#pragma once
// The URL side of the links that are URLs (VLESS, Trojan, Hysteria 2): parsing with the link texts for failures,
// the server host, the decoded user parts and the query map.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/url.h"
#include "core/import/link_fields.h"

namespace vpn_core {

// The parts of a link's URL as serialized text: views into the link itself, or into a full Url.
struct LinkUrlParts {
  std::string_view scheme;  // as written (parse_url lower-cases it)
  std::string_view username;
  std::string_view password;
  std::string_view host;
  HostKind host_kind = HostKind::None;
  bool has_host = false;
  std::optional<std::uint16_t> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;

  static LinkUrlParts of(const Url& url);
  Url to_url() const;
};

struct LinkUrl {
  std::unique_ptr<Url> full;  // holds the texts when the link needed the full parser; parts then point into it
  LinkUrlParts parts;
  std::string address;  // the host without brackets
  LinkQueryParams params;
};

// ProfileParse "некорректный адрес: ..." when the link is no URL, "в ссылке нет адреса сервера" without a host.
// The result points into `link`, which must outlive it.
Result<LinkUrl> parse_link_url(std::string_view link);

// The URL of a link in the shape nearly every share link has ("scheme://user@host:port/?query#fragment" in
// printable ASCII with a host name, and nothing that the URL rules would encode, resolve or refuse), read by
// slicing: the same URL that parse_url gives, several times faster. Absent for anything else, which then goes
// through parse_url. The fuzz target checks the two against each other.
std::optional<LinkUrlParts> parse_plain_link_url(std::string_view link);

}  // namespace vpn_core
