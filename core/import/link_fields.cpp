#include "core/import/link_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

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

// The query keys that VLESS, Trojan and Hysteria 2 links are read by, found through a small perfect hash.
constexpr std::array<std::string_view, LinkQueryParams::kIndexedKeyCount> kIndexedKeys = {
    "type", "security", "path", "servicename", "host", "headertype", "mode", "authority", "extra",
    "sni", "peer", "alpn", "fp", "ech", "pcs", "vcn", "pbk", "sid", "spx", "pqv", "flow", "encryption",
    "allowinsecure", "insecure", "obfs", "pinsha256"};

constexpr std::size_t key_slot(std::string_view key) {
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(key[i])); };
  return (byte(0) + 3 * byte(key.size() - 1) + 6 * key.size() + (key.size() > 1 ? byte(1) : 0)) & 63;
}

// Slot -> 1 + index into kIndexedKeys, or 0.
constexpr std::array<std::uint8_t, 64> make_key_slots() {
  std::array<std::uint8_t, 64> slots{};
  for (std::size_t i = 0; i < kIndexedKeys.size(); ++i) {
    const std::size_t slot = key_slot(kIndexedKeys[i]);
    if (slots[slot] != 0) throw "two indexed query keys share a slot";  // stops the constant evaluation
    slots[slot] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}
constexpr std::array<std::uint8_t, 64> kKeySlots = make_key_slots();

std::optional<std::size_t> indexed_key(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const std::uint8_t entry = kKeySlots[key_slot(key)];
  if (entry == 0 || kIndexedKeys[entry - 1u] != key) return std::nullopt;
  return entry - 1u;
}

}  // namespace

LinkQueryParams::LinkQueryParams(std::string_view query) : text_(query) {
  // What one character of a query means to the split: 1 ends a pair, 2 ends a key, 4 needs form decoding ("%",
  // "+" and every non-ASCII byte), 8 an upper-case letter of a key.
  static constexpr auto kClass = [] {
    std::array<std::uint8_t, 256> table{};
    table['&'] = 1;
    table['='] = 2;
    table['%'] = table['+'] = 4;
    for (std::size_t c = 0x80; c < 256; ++c) table[c] = 4;
    for (std::size_t c = 'A'; c <= 'Z'; ++c) table[c] = 8;
    return table;
  }();
  const std::size_t query_size = text_.size();
  entries_.reserve(16);
  std::size_t start = 0;
  while (start < query_size) {
    std::size_t equals = std::string::npos;
    bool needs_decoding = false;
    std::size_t end = start;
    for (; end < query_size; ++end) {
      const std::uint8_t kind = kClass[static_cast<unsigned char>(text_[end])];
      if (kind == 0) continue;
      if (kind == 1) break;
      if (kind == 2 && equals == std::string::npos) equals = end;
      if (kind == 4) needs_decoding = true;
      // Lower-cased where it stands; a pair that needs decoding is read again from the query below.
      if (kind == 8 && equals == std::string::npos) text_[end] = static_cast<char>(text_[end] - 'A' + 'a');
    }
    const std::size_t piece_start = start;
    start = end + 1;
    if (end == piece_start) continue;
    if (!needs_decoding) {
      const std::size_t key_end = equals == std::string::npos ? end : equals;
      const std::size_t value_start = equals == std::string::npos ? end : equals + 1;
      add(piece_start, key_end - piece_start, value_start, end - value_start);
      continue;
    }
    // Decoding may turn "%41" into a letter, so the key is lower-cased after decoding; the in-place lower-casing
    // above changed only letters, which decoding leaves as they are.
    for (const auto& [key, value] : parse_form_urlencoded(query.substr(piece_start, end - piece_start))) {
      const std::size_t key_offset = text_.size();
      text_ += ascii_lower(key);
      const std::size_t value_offset = text_.size();
      text_ += value;
      add(key_offset, key.size(), value_offset, value.size());
    }
  }
}

void LinkQueryParams::add(std::size_t key_offset, std::size_t key_size, std::size_t value_offset,
                          std::size_t value_size) {
  const std::string_view value = trim_whitespace(std::string_view(text_).substr(value_offset, value_size));
  if (value.empty()) return;  // dropped before the last-wins rule, so an earlier value stands
  const auto offset = static_cast<std::size_t>(value.data() - text_.data());
  entries_.push_back({{key_offset, key_size}, {offset, value.size()}});
  if (const auto indexed = indexed_key(slice(entries_.back().key)); indexed && entries_.size() <= UINT16_MAX) {
    last_of_indexed_[*indexed] = static_cast<std::uint16_t>(entries_.size());
  }
}

std::optional<std::string_view> LinkQueryParams::find(std::string_view key) const {
  if (const auto indexed = indexed_key(key); indexed && entries_.size() <= UINT16_MAX) {
    const std::uint16_t last = last_of_indexed_[*indexed];
    if (last == 0) return std::nullopt;
    return slice(entries_[last - 1u].value);
  }
  // Other keys: a scan from the end, where the last occurrence stands.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (slice(it->key) == key) return slice(it->value);
  }
  return std::nullopt;
}

std::optional<std::string> query_param(const LinkQueryParams& params, std::string_view key) {
  if (const auto value = params.find(key)) return std::string(*value);
  return std::nullopt;
}

bool query_flag(const LinkQueryParams& params, std::string_view key) {
  const auto value = params.find(key);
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
    std::string decoded = percent_decode_text(*fragment);
    const std::string_view trimmed = trim_whitespace(decoded);
    if (trimmed.size() == decoded.size()) return decoded;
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
