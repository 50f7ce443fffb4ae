#include "core/import/link_fields.h"

#include <algorithm>
#include <charconv>

#include "core/base/text.h"
#include "core/base/url.h"

namespace vpn_core {
namespace {

template <typename Number>
std::optional<Number> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CoreError parse_error(std::string text) { return errors::ProfileParse{std::move(text)}; }

}  // namespace

const std::string* LinkQueryParams::find(std::string_view key) const {
  // A link has a dozen pairs and a parser looks up a fixed set of keys, so a scan from the end (the last
  // occurrence wins) beats building an index.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

LinkQueryParams link_query_params(std::string_view query) {
  LinkQueryParams params;
  const auto add_pair = [&](std::string_view key, std::string_view value) {
    value = trim_whitespace(value);
    if (value.empty()) return;  // dropped before the last-wins rule, so an earlier value stands
    params.add(ascii_lower(key), std::string(value));
  };
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const bool needs_decoding = std::any_of(piece.begin(), piece.end(), [](char c) {
      return c == '%' || c == '+' || static_cast<unsigned char>(c) >= 0x80;
    });
    if (!needs_decoding) {
      // Nothing to decode: the pair is its own text.
      const std::size_t equals = piece.find('=');
      add_pair(piece.substr(0, equals), equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
      continue;
    }
    for (const auto& [key, value] : parse_form_urlencoded(piece)) add_pair(key, value);
  }
  return params;
}

std::optional<std::string> query_param(const LinkQueryParams& params, std::string_view key) {
  if (const std::string* value = params.find(key)) return *value;
  return std::nullopt;
}

bool query_flag(const LinkQueryParams& params, std::string_view key) {
  const std::string* value = params.find(key);
  return value && (*value == "1" || equals_ignoring_ascii_case(*value, "true"));
}

Result<Security> parse_security_word(std::string_view word) {
  const std::string lowered = ascii_lower(trim_whitespace(word));
  if (lowered.empty() || lowered == "none") return Security::None;
  if (lowered == "tls" || lowered == "xtls") return Security::Tls;
  if (lowered == "reality") return Security::Reality;
  return std::unexpected(parse_error("неизвестный тип шифрования «" + lowered + "»"));
}

std::vector<std::string> split_alpn(const std::optional<std::string>& value) {
  std::vector<std::string> list;
  if (!value) return list;
  std::string_view rest = *value;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_whitespace(rest.substr(0, comma));
    if (!piece.empty()) list.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return list;
}

Result<HostPort> split_host_port(std::string_view text) {
  text = trim_whitespace(text);
  std::string_view host;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::unexpected(parse_error("некорректный IPv6-адрес"));
    if (close + 1 >= text.size() || text[close + 1] != ':') {
      return std::unexpected(parse_error("в ссылке не указан порт"));
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(parse_error("в ссылке не указан порт"));
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  if (host.empty()) return std::unexpected(parse_error("в ссылке нет адреса сервера"));
  const auto port = parse_port_number(port_text);
  if (!port) return std::unexpected(parse_error("некорректный порт «" + std::string(port_text) + "»"));
  return HostPort{std::string(host), *port};
}

std::optional<std::uint16_t> parse_port_number(std::string_view text) { return parse_unsigned<std::uint16_t>(text); }
std::optional<std::uint32_t> parse_u32_number(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }

std::string link_profile_name(std::optional<std::string_view> fragment, std::string_view address,
                              std::uint16_t port) {
  if (fragment) {
    const std::string decoded = percent_decode_text(*fragment);
    const std::string_view trimmed = trim_whitespace(decoded);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string name(address);
  name += ':';
  name += std::to_string(port);
  return name;
}

std::string percent_decode_text(std::string_view text) {
  if (text.find('%') == std::string_view::npos && is_valid_utf8(text)) return std::string(text);
  return to_valid_utf8(percent_decode(text));
}

std::string_view trim_brackets(std::string_view text) {
  while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
  return text;
}

std::string remove_char(std::string_view text, char removed) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != removed) out.push_back(c);
  }
  return out;
}

}  // namespace vpn_core
