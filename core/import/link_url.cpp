#include "core/import/link_url.h"

#include <array>

#include "core/base/text.h"
#include "core/base/url_host.h"

namespace vpn_core {
namespace {

// The URL parser gives no reason for a refusal, so the text names the usual ones.
constexpr const char* kNotAUrl =
    "некорректный адрес: ссылка не разбирается как URL (недопустимый символ, порт больше 65535 или неверный "
    "IPv6-адрес)";

// Printable ASCII that no part of a non-special URL encodes or refuses, apart from the delimiters handled below.
// Left out: space and controls (encoded or removed), " < > ` { } (encoded in some parts), \ ^ | (refused in hosts,
// encoded in user information), [ ] (only an IPv6 host may have them) and every non-ASCII byte.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet plain_except(std::string_view excluded) {
  ByteSet table{};
  for (int c = 0x21; c <= 0x7E; ++c) table[static_cast<std::size_t>(c)] = true;
  for (const char c : std::string_view("\"<>`{}\\^|[]")) table[static_cast<unsigned char>(c)] = false;
  for (const char c : excluded) table[static_cast<unsigned char>(c)] = false;
  return table;
}
constexpr ByteSet kPlain = plain_except("");
// Dot segments are resolved and "%2e" is one; a path without "." and "%" stays as written.
constexpr ByteSet kPlainPath = plain_except(".%");
// ";" and "=" are percent-encoded in user information, and so is a ":" after the first.
constexpr ByteSet kPlainUserInfo = plain_except(";=");
constexpr ByteSet kPlainPassword = plain_except(";=:");
constexpr ByteSet kPlainHost = plain_except("%");

bool all_in(std::string_view text, const ByteSet& set) {
  for (const char c : text) {
    if (!set[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

bool is_scheme_text(std::string_view scheme) {
  if (scheme.empty() || !((scheme[0] | 0x20) >= 'a' && (scheme[0] | 0x20) <= 'z')) return false;
  for (const char c : scheme) {
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<Url> parse_plain_link_url(std::string_view link) {
  const std::size_t separator = link.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme = ascii_lower(link.substr(0, separator));
  if (!is_scheme_text(url.scheme) || is_special_scheme(url.scheme)) return std::nullopt;
  std::string_view rest = link.substr(separator + 3);

  // Split off fragment, query and path first: none of them may hold what the URL rules would change.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!all_in(fragment, kPlain)) return std::nullopt;
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!all_in(query, kPlain)) return std::nullopt;
    url.query = std::string(query);
    rest = rest.substr(0, question);
  }
  std::string_view authority = rest;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    const std::string_view path = rest.substr(slash);
    if (!all_in(path, kPlainPath)) return std::nullopt;
    url.path = std::string(path);
    authority = rest.substr(0, slash);
  }

  std::string_view host_port = authority;
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    // A second "@" would be percent-encoded into the user information.
    if (host_port.find('@') != std::string_view::npos) return std::nullopt;
    const std::size_t colon = user_info.find(':');
    const std::string_view username = user_info.substr(0, colon);
    const std::string_view password = colon == std::string_view::npos ? "" : user_info.substr(colon + 1);
    if (!all_in(username, kPlainUserInfo) || !all_in(password, kPlainPassword)) return std::nullopt;
    url.username = std::string(username);
    url.password = std::string(password);
  }

  std::string_view host = host_port;
  std::string_view port_text;
  bool has_port_separator = false;
  if (host_port.starts_with('[')) {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host_port.substr(0, close + 1);
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      has_port_separator = true;
      port_text = after.substr(1);
    }
  } else {
    if (const std::size_t colon = host_port.find(':'); colon != std::string_view::npos) {
      has_port_separator = true;
      host = host_port.substr(0, colon);
      port_text = host_port.substr(colon + 1);
    }
    if (!all_in(host, kPlainHost)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  if (has_port_separator && !port_text.empty()) {
    unsigned value = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  auto parsed_host = parse_url_host(host, false);
  if (!parsed_host) return std::nullopt;
  url.host = std::move(parsed_host->serialized);
  url.host_kind = parsed_host->kind;
  return url;
}

Result<LinkUrl> parse_link_url(std::string_view link) {
  auto url = parse_plain_link_url(link);
  if (!url) url = parse_url(link);
  if (!url) return std::unexpected(errors::ProfileParse{kNotAUrl});
  if (!url->host || url->host->empty()) return std::unexpected(errors::ProfileParse{"в ссылке нет адреса сервера"});
  LinkUrl parsed{std::move(*url), {}, {}};
  parsed.address = std::string(trim_brackets(*parsed.url.host));
  if (parsed.url.query) parsed.params = link_query_params(*parsed.url.query);
  return parsed;
}

}  // namespace vpn_core
