#include "core/import/link_url.h"

#include <array>

#include "core/base/byte_set.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

// The URL parser gives no reason for a refusal, so the text names the usual ones.
constexpr const char* kNotAUrl =
    "некорректный адрес: ссылка не разбирается как URL (недопустимый символ, порт больше 65535 или неверный "
    "IPv6-адрес)";

// Printable ASCII that no part of a non-special URL encodes or refuses, apart from the delimiters handled below.
// Left out: space and controls (encoded or removed), " < > ` { } (encoded in some parts), \ ^ | (refused in hosts,
// encoded in user information), [ ] (only an IPv6 host may have them) and every non-ASCII byte. The tables hold
// what is left out, which contains_any looks for.
constexpr ByteSet not_plain_or(std::string_view excluded) {
  ByteSet set{};
  for (std::size_t c = 0; c < set.size(); ++c) set[c] = c < 0x21 || c > 0x7E ? 1 : 0;
  return byte_set_union(byte_set_union(set, byte_set_of("\"<>`{}\\^|[]")), byte_set_of(excluded));
}
constexpr ByteSet kNotPlain = not_plain_or("");
// Dot segments are resolved and "%2e" is one; a path without "." and "%" stays as written.
constexpr ByteSet kNotPlainPath = not_plain_or(".%");
// ";" and "=" are percent-encoded in user information, and so is a ":" after the first.
constexpr ByteSet kNotPlainUserInfo = not_plain_or(";=");
constexpr ByteSet kNotPlainPassword = not_plain_or(";=:");
constexpr ByteSet kNotPlainHost = not_plain_or("%");

bool is_scheme_text(std::string_view scheme) {
  if (scheme.empty() || !((scheme[0] | 0x20) >= 'a' && (scheme[0] | 0x20) <= 'z')) return false;
  for (const char c : scheme) {
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// is_special_scheme after ASCII lower-casing, without building the lower-case text.
bool is_special_in_any_case(std::string_view scheme) {
  constexpr std::size_t kLongest = 5;  // "https"
  if (scheme.size() > kLongest) return false;
  char lowered[kLongest]{};
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    lowered[i] = scheme[i] >= 'A' && scheme[i] <= 'Z' ? static_cast<char>(scheme[i] - 'A' + 'a') : scheme[i];
  }
  return is_special_scheme(std::string_view(lowered, scheme.size()));
}

}  // namespace

LinkUrlParts LinkUrlParts::of(const Url& url) {
  LinkUrlParts parts;
  parts.scheme = url.scheme;
  parts.username = url.username;
  parts.password = url.password;
  parts.has_host = url.host.has_value();
  if (url.host) parts.host = *url.host;
  parts.host_kind = url.host_kind;
  parts.port = url.port;
  parts.path = url.path;
  parts.query = url.query;
  parts.fragment = url.fragment;
  return parts;
}

Url LinkUrlParts::to_url() const {
  Url url;
  url.scheme = ascii_lower(scheme);
  url.username = username;
  url.password = password;
  if (has_host) url.host = std::string(host);
  url.host_kind = host_kind;
  url.port = port;
  url.path = path;
  url.query = query;
  url.fragment = fragment;
  return url;
}

std::optional<LinkUrlParts> parse_plain_link_url(std::string_view link) {
  const std::size_t separator = link.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  LinkUrlParts url;
  url.scheme = link.substr(0, separator);
  if (!is_scheme_text(url.scheme) || is_special_in_any_case(url.scheme)) return std::nullopt;
  std::string_view rest = link.substr(separator + 3);

  // Split off fragment, query and path first: none of them may hold what the URL rules would change.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = rest.substr(hash + 1);
    if (contains_any(*url.fragment, kNotPlain)) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = rest.substr(question + 1);
    if (contains_any(*url.query, kNotPlain)) return std::nullopt;
    rest = rest.substr(0, question);
  }
  std::string_view authority = rest;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    url.path = rest.substr(slash);
    if (contains_any(url.path, kNotPlainPath)) return std::nullopt;
    authority = rest.substr(0, slash);
  }

  std::string_view host_port = authority;
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    // A second "@" would be percent-encoded into the user information.
    if (host_port.find('@') != std::string_view::npos) return std::nullopt;
    const std::size_t colon = user_info.find(':');
    url.username = user_info.substr(0, colon);
    url.password = colon == std::string_view::npos ? "" : user_info.substr(colon + 1);
    if (contains_any(url.username, kNotPlainUserInfo) || contains_any(url.password, kNotPlainPassword)) {
      return std::nullopt;
    }
  }

  // A host name (an IPv6 literal is normalised, so it takes the full parser).
  url.host = host_port;
  std::string_view port_text;
  bool has_port_separator = false;
  if (const std::size_t colon = host_port.find(':'); colon != std::string_view::npos) {
    has_port_separator = true;
    url.host = host_port.substr(0, colon);
    port_text = host_port.substr(colon + 1);
  }
  if (url.host.empty() || contains_any(url.host, kNotPlainHost)) return std::nullopt;
  url.has_host = true;
  url.host_kind = HostKind::Opaque;
  if (has_port_separator && !port_text.empty()) {
    unsigned value = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

Result<LinkUrl> parse_link_url(std::string_view link) {
  LinkUrl parsed;
  if (auto plain = parse_plain_link_url(link)) {
    parsed.parts = *plain;
  } else {
    auto url = parse_url(link);
    if (!url) return std::unexpected(errors::ProfileParse{kNotAUrl});
    parsed.full = std::make_unique<Url>(std::move(*url));
    parsed.parts = LinkUrlParts::of(*parsed.full);
  }
  if (!parsed.parts.has_host || parsed.parts.host.empty()) {
    return std::unexpected(errors::ProfileParse{"в ссылке нет адреса сервера"});
  }
  parsed.address = std::string(trim_brackets(parsed.parts.host));
  if (parsed.parts.query) parsed.params = link_query_params(*parsed.parts.query);
  return parsed;
}

}  // namespace vpn_core
