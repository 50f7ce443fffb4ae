#include "core/import/link_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/base/byte_set.h"
#include "core/base/char_prefix.h"
#include "core/base/text.h"
#include "core/base/url.h"
#include "core/import/import_errors.h"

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

}  // namespace

LinkQueryParams::LinkQueryParams(std::string_view query) : query_(query) {
  // Bytes that need form decoding: "%", "+" and every non-ASCII byte.
  static constexpr ByteSet kEncoded = [] {
    ByteSet set = byte_set_of("%+");
    for (std::size_t c = 0x80; c < set.size(); ++c) set[c] = 1;
    return set;
  }();
  for (std::size_t start = 0, next = 0; start < query.size(); start = next) {
    const std::size_t piece_start = start;
    const std::string_view piece = query.substr(start, query_pair_end(query, start, next) - start);
    if (piece.empty()) continue;
    if (contains_any(piece, kEncoded)) {
      add_decoded(piece);
      continue;
    }
    const std::size_t equals = piece.find('=');
    const std::size_t key_size = equals == std::string_view::npos ? piece.size() : equals;
    const std::size_t value_start = equals == std::string_view::npos ? piece.size() : equals + 1;
    add(link_query_keys::indexed_stored(piece.substr(0, key_size)),
        {piece_start + value_start, piece.size() - value_start});
  }
}

// The pair as parse_form_urlencoded reads it, its key lower-cased after decoding (since "%41" is a letter too);
// the value is appended to decoded_ only when the key is one that is looked up.
void LinkQueryParams::add_decoded(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  const std::string_view name = piece.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? "" : piece.substr(equals + 1);
  if (decoded_.empty()) decoded_.reserve(query_.size());
  const std::size_t key_start = decoded_.size();
  append_form_decoded(decoded_, name);
  const auto index = link_query_keys::indexed_stored(std::string_view(decoded_).substr(key_start));
  decoded_.resize(key_start);
  if (!index) return;
  append_form_decoded(decoded_, value);
  add(index, {query_.size() + key_start, decoded_.size() - key_start});
}

void LinkQueryParams::add(std::optional<std::size_t> index, Slice value) {
  if (!index) return;
  const std::string_view full = slice(value);
  const std::string_view trimmed = trim_whitespace(full);
  if (trimmed.empty()) return;  // dropped before the last-wins rule, so an earlier value stands
  value.offset += static_cast<std::size_t>(trimmed.data() - full.data());
  value.size = trimmed.size();
  values_[*index] = value;
}

std::size_t query_pair_end(std::string_view query, std::size_t start, std::size_t& next) {
  static constexpr std::string_view kEntity = "&amp;";
  const std::size_t amp = query.find('&', start);
  if (amp == std::string_view::npos) {
    next = query.size();
    return query.size();
  }
  next = amp + (query.substr(amp).starts_with(kEntity) ? kEntity.size() : 1);
  return amp;
}

bool query_flag(const LinkQueryParams& params, LinkQueryKey key) {
  const auto value = params.find(key);
  return value && (*value == "1" || equals_ignoring_ascii_case(*value, "true"));
}

Result<Security> parse_security_word(std::string_view word) {
  const std::string_view trimmed = trim_whitespace(word);
  const auto is = [&](std::string_view name) { return equals_ignoring_ascii_case(trimmed, name); };
  if (trimmed.empty() || is("none")) return Security::None;
  if (is("tls") || is("xtls")) return Security::Tls;
  if (is("reality")) return Security::Reality;
  return std::unexpected(
      profile_parse_error("неизвестный тип шифрования «" + quoted_input(ascii_lower(trimmed)) + "»"));
}

std::vector<std::string> split_alpn(std::optional<std::string_view> value) {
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
    if (close == std::string_view::npos) return std::unexpected(profile_parse_error("некорректный IPv6-адрес"));
    if (close + 1 >= text.size() || text[close + 1] != ':') {
      return std::unexpected(profile_parse_error("в ссылке не указан порт"));
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(profile_parse_error("в ссылке не указан порт"));
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  if (host.empty()) return std::unexpected(profile_parse_error("в ссылке нет адреса сервера"));
  const auto port = parse_port_number(port_text);
  if (!port) return std::unexpected(profile_parse_error("некорректный порт «" + quoted_input(port_text) + "»"));
  return HostPort{std::string(host), *port};
}

std::optional<std::uint16_t> parse_port_number(std::string_view text) { return parse_unsigned<std::uint16_t>(text); }
std::optional<std::uint32_t> parse_u32_number(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }

std::string link_profile_name(std::optional<std::string_view> fragment, std::string_view address, std::uint16_t port) {
  if (fragment) {
    std::string decoded = percent_decode_text(*fragment);
    const std::string_view trimmed = trim_whitespace(decoded);
    if (!trimmed.empty() && trimmed.size() == decoded.size()) return decoded;
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string name(address);
  name += ':';
  name += std::to_string(port);
  return name;
}

std::string percent_decode_text(std::string_view text) {
  std::string decoded = text.find('%') == std::string_view::npos ? std::string(text) : percent_decode(text);
  if (!is_valid_utf8(decoded)) return to_valid_utf8(decoded);
  return decoded;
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
