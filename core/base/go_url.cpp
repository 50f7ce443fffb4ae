#include "core/base/go_url.h"

#include <algorithm>

#include "core/base/hex.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Every "%" begins an escape of two hexadecimal digits, as Go's unescape demands of a path, user or fragment.
bool escapes_are_whole(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size()) return false;
    if (hex_digit_value(text[i + 1]) < 0 || hex_digit_value(text[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

// Go's validUserinfo, and its escapes.
bool is_valid_userinfo(std::string_view userinfo) {
  constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  const bool allowed = std::all_of(userinfo.begin(), userinfo.end(), [&](char c) {
    return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80 || kAllowed.find(c) != std::string_view::npos;
  });
  return allowed && escapes_are_whole(userinfo);
}

// A host name as Go's unescape in host mode lets it through (bytes past ASCII are the name's own), without escapes.
bool is_valid_host_name(std::string_view host) {
  constexpr std::string_view kAllowed = "-._~!$&'()*+,;=";
  return !host.empty() && std::all_of(host.begin(), host.end(), [&](char c) {
    return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80 || kAllowed.find(c) != std::string_view::npos;
  });
}

bool is_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ":" and digits, or nothing: Go's validOptionalPort.
bool is_optional_port(std::string_view text) {
  return text.empty() || (text.front() == ':' && is_digits(text.substr(1)));
}

bool is_valid_host(std::string_view host) {
  if (host.starts_with('[')) {
    const auto close = host.rfind(']');
    if (close == std::string_view::npos || !is_optional_port(host.substr(close + 1))) return false;
    return parse_ipv6_literal(host.substr(1, close - 1)).has_value();
  }
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!is_optional_port(host.substr(colon))) return false;
    host = host.substr(0, colon);
  }
  return is_valid_host_name(host);
}

}  // namespace

bool is_go_http_url(std::string_view text) {
  if (has_control_byte(text)) return false;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(text.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = text.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!is_valid_userinfo(authority.substr(0, at))) return false;
    authority.remove_prefix(at + 1);
  }
  if (!is_valid_host(authority)) return false;
  // The query is read only when asked for; the path and the fragment are unescaped at once.
  const auto query = rest.find('?');
  const auto fragment = rest.find('#');
  const std::string_view path = rest.substr(0, std::min(query, fragment));
  const std::string_view after_hash =
      fragment == std::string_view::npos ? std::string_view() : rest.substr(fragment + 1);
  return escapes_are_whole(path) && escapes_are_whole(after_hash);
}

}  // namespace vpn_core
