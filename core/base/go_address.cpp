/*
 * Cuts the host out of an address or URL and judges whether it can be dialled. A URL is narrowed
 * to its authority, then to the host, then stripped of brackets and white space. The text results
 * are views into the caller's text, which must outlive them.
 */
#include "core/base/go_address.h"

#include "core/base/ip_address.h"
#include "core/base/text.h"

namespace vpn_core {

std::string_view core_address_text(std::string_view text) {
  // Brackets go first, so white space outside them keeps them: " [::1] " becomes "[::1]".
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // Trimming a text that begins and ends with a letter or digit changes nothing.
  return trim_whitespace(text);
}

bool is_dialable_host(std::string_view host) {
  if (parse_ip_literal(host)) return true;
  // Only one dot is dropped, before the length is measured; "a.." leaves "a.", whose empty last
  // label fails the final check.
  if (host.ends_with('.')) host.remove_suffix(1);
  constexpr std::size_t kMostNameChars = 253;
  constexpr std::size_t kMostLabelChars = 63;
  if (host.empty() || host.size() > kMostNameChars) return false;
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!is_ascii_alphanumeric(c) && c != '-' && c != '_') return false;
    if (++label > kMostLabelChars) return false;
  }
  return label > 0;
}

std::string_view authority_host(std::string_view authority) {
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = authority.substr(close + 1);
    // Only a port may follow the bracket, so "[::1]x" yields an empty host.
    if (!rest.empty() && !rest.starts_with(':')) return {};
    return authority.substr(1, close - 1);
  }
  const auto colon = authority.find(':');
  if (colon != std::string_view::npos && authority.find(':', colon + 1) == std::string_view::npos) {
    return authority.substr(0, colon);
  }
  return authority;
}

std::optional<std::string_view> url_host(std::string_view url) {
  constexpr std::string_view kSchemeEnd = "://";
  const auto scheme_end = url.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(scheme_end + kSchemeEnd.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An empty host, unlike nullopt, tells the caller that "://" was there.
  if (authority.find('@') != std::string_view::npos) return std::string_view();
  return core_address_text(authority_host(authority));
}

}  // namespace vpn_core
