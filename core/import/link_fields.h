#pragma once
// Pieces that several share-link kinds have in common: the query parameter map, the security word, the ALPN list,
// host and port of a plain authority, and the profile name taken from the fragment.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storage/core_error.h"
#include "core/storage/profile.h"

namespace vpn_core {

// Query pairs of a link with ASCII lower-cased keys and white-space-trimmed values. A pair whose value is empty
// after trimming counts as absent; of a repeated key the last occurrence wins.
class LinkQueryParams {
 public:
  LinkQueryParams() = default;
  // The query text without its "?" (as a URL holds it), decoded as application/x-www-form-urlencoded.
  explicit LinkQueryParams(std::string_view query);

  std::optional<std::string_view> find(std::string_view key) const;
  bool empty() const { return entries_.empty(); }

  // How many keys the link parsers read; those are found without a scan.
  static constexpr std::size_t kIndexedKeyCount = 26;

 private:
  // Keys and values are slices of text_: the query itself with its keys lower-cased in place, followed by the
  // decoded form of the pairs that needed decoding.
  struct Slice {
    std::size_t offset;
    std::size_t size;
  };
  struct Entry {
    Slice key;
    Slice value;
  };
  std::string_view slice(Slice part) const { return std::string_view(text_).substr(part.offset, part.size); }
  void add(std::size_t key_offset, std::size_t key_size, std::size_t value_offset, std::size_t value_size);

  std::string text_;
  std::vector<Entry> entries_;  // in query order
  // For each indexed key, 1 + the position of its last entry, or 0.
  std::array<std::uint16_t, kIndexedKeyCount> last_of_indexed_{};
};

inline LinkQueryParams link_query_params(std::string_view query) { return LinkQueryParams(query); }

std::optional<std::string> query_param(const LinkQueryParams& params, std::string_view key);

// True when the key is present and its value is "1" or "true" in any ASCII letter case.
bool query_flag(const LinkQueryParams& params, std::string_view key);

// "", "none" -> none; "tls", "xtls" -> tls; "reality" -> reality (trimmed, any ASCII case); else ProfileParse.
Result<Security> parse_security_word(std::string_view word);

// Comma-separated list with the pieces trimmed and the empty ones dropped; empty when absent.
std::vector<std::string> split_alpn(const std::optional<std::string>& value);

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
std::string link_profile_name(std::optional<std::string_view> fragment, std::string_view address,
                              std::uint16_t port);

// Percent-decodes the text and repairs the result into valid UTF-8.
std::string percent_decode_text(std::string_view text);

// Removes every "[" and "]" standing at either end.
std::string_view trim_brackets(std::string_view text);

std::string remove_char(std::string_view text, char removed);

}  // namespace vpn_core
