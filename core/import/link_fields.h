#pragma once
// Pieces that several share-link kinds have in common: the query parameter map, the security word, the ALPN list,
// host and port of a plain authority, and the profile name taken from the fragment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/core_error.h"
#include "core/storage/profile.h"

namespace vpn_core {

namespace link_query_keys {

// The query keys that VLESS, Trojan and Hysteria 2 links are read by, found through a small perfect hash. It is
// evaluated where the key is a constant, so such a lookup costs one load.
inline constexpr std::array<std::string_view, 26> kIndexed = {
    "type", "security", "path", "servicename", "host",          "headertype", "mode", "authority", "extra",
    "sni",  "peer",     "alpn", "fp",          "ech",           "pcs",        "vcn",  "pbk",       "sid",
    "spx",  "pqv",      "flow", "encryption",  "allowinsecure", "insecure",   "obfs", "pinsha256"};

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The hash of the key's ASCII lower-case form.
constexpr std::size_t slot(std::string_view key) {
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(lower(key[i]))); };
  return (byte(0) + 3 * byte(key.size() - 1) + 6 * key.size() + (key.size() > 1 ? byte(1) : 0)) & 63;
}

// Slot -> 1 + index into kIndexed, or 0.
inline constexpr std::array<std::uint8_t, 64> kSlots = [] {
  std::array<std::uint8_t, 64> slots{};
  for (std::size_t i = 0; i < kIndexed.size(); ++i) {
    const std::size_t at = slot(kIndexed[i]);
    if (slots[at] != 0) throw "two indexed query keys share a slot";  // stops the constant evaluation
    slots[at] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}();

// True when `stored` in ASCII lower case is `key`.
constexpr bool lowered_equals(std::string_view stored, std::string_view key) {
  if (stored.size() != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (lower(stored[i]) != key[i]) return false;
  }
  return true;
}

// The index of the key in kIndexed; `stored` is compared in ASCII lower case, a looked-up key exactly.
constexpr std::optional<std::size_t> indexed_stored(std::string_view stored) {
  if (stored.empty()) return std::nullopt;
  const std::uint8_t entry = kSlots[slot(stored)];
  if (entry == 0 || !lowered_equals(stored, kIndexed[entry - 1u])) return std::nullopt;
  return entry - 1u;
}
constexpr std::optional<std::size_t> indexed_lookup(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const std::uint8_t entry = kSlots[slot(key)];
  if (entry == 0 || kIndexed[entry - 1u] != key) return std::nullopt;
  return entry - 1u;
}

}  // namespace link_query_keys

// A key to look up, always a constant of kIndexed, so that its place in the index is worked out by the compiler
// (any other key does not compile).
struct LinkQueryKey {
  consteval LinkQueryKey(const char* key) : index(index_of(key)) {}
  std::size_t index;

 private:
  static consteval std::size_t index_of(std::string_view key) {
    const auto index = link_query_keys::indexed_lookup(key);
    if (!index) throw "a looked-up query key must be listed in link_query_keys::kIndexed";
    return *index;
  }
};

// The query pairs of a link that the link readers look up, by ASCII lower-cased key, with white-space-trimmed
// values. A pair whose value is empty after trimming counts as absent; of a repeated key the last occurrence wins.
// Pairs of other keys are skipped.
class LinkQueryParams {
 public:
  LinkQueryParams() = default;
  // The query text without its "?" (as a URL holds it), decoded as application/x-www-form-urlencoded. The pairs
  // that need no decoding are read where they stand, so the query must outlive the map.
  explicit LinkQueryParams(std::string_view query);

  std::optional<std::string_view> find(LinkQueryKey key) const {
    const Slice value = values_[key.index];
    if (value.size == 0) return std::nullopt;
    return slice(value);
  }

 private:
  // Offsets below the query's size are into the query, the others into decoded_ at the offset less that size.
  struct Slice {
    std::size_t offset = 0;
    std::size_t size = 0;  // 0: absent, since empty values are dropped
  };
  // Slices are made in bounds, so they are cut without the checks of substr.
  std::string_view slice(Slice part) const {
    if (part.offset < query_.size()) return {query_.data() + part.offset, part.size};
    return {decoded_.data() + (part.offset - query_.size()), part.size};
  }
  void add(std::optional<std::size_t> index, Slice value);
  void add_decoded(std::string_view piece);

  std::string_view query_;
  std::string decoded_;
  std::array<Slice, link_query_keys::kIndexed.size()> values_{};
};

inline LinkQueryParams link_query_params(std::string_view query) { return LinkQueryParams(query); }

// Where the query pair that begins at `start` ends (at its separator, or at the end of the query), with `next` set
// to where the pair after it begins. Pairs are separated by "&", and by "&amp;" too: the form a link takes when
// it was copied from a web page or a chat export that wrote its "&" as that HTML entity. A raw "&" never stands
// inside a pair of a form-encoded query, so no pair loses anything by this; nothing else of the query is
// HTML-decoded.
std::size_t query_pair_end(std::string_view query, std::size_t start, std::size_t& next);

inline std::optional<std::string> query_param(const LinkQueryParams& params, LinkQueryKey key) {
  if (const auto value = params.find(key)) return std::string(*value);
  return std::nullopt;
}

// Sets `field` to the key's value when present, else leaves it as it is.
inline void copy_query_param(const LinkQueryParams& params, LinkQueryKey key, std::optional<std::string>& field) {
  if (const auto value = params.find(key)) field.emplace(*value);
}

// True when the key is present and its value is "1" or "true" in any ASCII letter case.
bool query_flag(const LinkQueryParams& params, LinkQueryKey key);

// "", "none" -> none; "tls", "xtls" -> tls; "reality" -> reality (trimmed, any ASCII case); else ProfileParse.
Result<Security> parse_security_word(std::string_view word);

// Comma-separated list with the pieces trimmed and the empty ones dropped; empty when absent.
std::vector<std::string> split_alpn(std::optional<std::string_view> value);

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// "host:port" or "[v6]:port" of a link that is not parsed as a URL.
Result<HostPort> split_host_port(std::string_view text);

// A decimal number 0..65535 with an optional leading "+", nothing else.
std::optional<std::uint16_t> parse_port_number(std::string_view text);
// The same for unsigned 32-bit numbers.
std::optional<std::uint32_t> parse_u32_number(std::string_view text);

// The profile name: the percent-decoded, trimmed fragment, else "address:port".
std::string link_profile_name(std::optional<std::string_view> fragment, std::string_view address, std::uint16_t port);

// Percent-decodes the text and repairs the result into valid UTF-8.
std::string percent_decode_text(std::string_view text);

// Removes every "[" and "]" standing at either end.
std::string_view trim_brackets(std::string_view text);

std::string remove_char(std::string_view text, char removed);

}  // namespace vpn_core
