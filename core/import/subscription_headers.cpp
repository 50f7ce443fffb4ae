/*
 * Reads what a panel says about a subscription in its response headers and carries it over to the
 * stored Subscription. read_subscription_headers looks each header up by name, and the small
 * parsers turn its text into numbers, links or shortened text; a value that cannot be read leaves
 * its field empty and does not fail the others. apply_subscription_metadata then writes the
 * outcome into the subscription in one go.
 */
#include "core/import/subscription_headers.h"

#include <cmath>
#include <limits>

#include "core/base/base64.h"
#include "core/base/char_prefix.h"
#include "core/base/text.h"
#include "core/base/url.h"
#include "core/import/decimal.h"

namespace vpn_core {
namespace {

// Panels report "no limit" with absurd totals; from 1 PiB on the quota is read as unlimited.
constexpr std::uint64_t kUnlimitedTotalFrom = std::uint64_t{1} << 50;

// An unsigned integer, or failing that a finite non-negative decimal number cut toward zero (saturating).
std::optional<std::uint64_t> quota_number(std::string_view text) {
  // Whole numbers are read exactly first, as a double cannot hold every integer above 2^53. "10.9"
  // falls through and becomes 10.
  if (auto exact = parse_decimal_u64(text)) return exact;
  const auto number = parse_decimal_f64(text);
  if (!number || !std::isfinite(*number) || *number < 0) return std::nullopt;
  // Converting a double of 2^64 or more to the integer type is undefined, so it is caught before
  // the cast.
  constexpr double kBeyondU64 = 18446744073709551616.0;  // 2^64
  if (*number >= kBeyondU64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*number);
}

std::optional<std::uint32_t> interval_hours(std::string_view text) {
  const auto number = parse_decimal_f64(text);
  if (!number || !std::isfinite(*number) || *number <= 0) return std::nullopt;
  // Rounded up, so "0.5" becomes 1 and a positive interval cannot become 0.
  const double hours = std::ceil(*number);
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return hours >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(hours);
}

std::optional<std::string> decoded_and_cut(const std::optional<std::string>& text, std::size_t max_chars) {
  if (!text) return std::nullopt;
  auto decoded = decode_header_text(*text);
  if (!decoded) return std::nullopt;
  // Cut after decoding, so the limit counts characters of the readable text rather than of its
  // base64.
  return truncate_chars(*decoded, max_chars);
}

}  // namespace

std::optional<std::string> header_text(const ResponseHeaders& headers, std::string_view name) {
  for (const auto& [header_name, value] : headers) {
    if (!equals_ignoring_ascii_case(header_name, name)) continue;
    const std::string text = to_valid_utf8(value);
    const std::string_view trimmed = trim_whitespace(text);
    // The first header of that name decides: when it is blank, a later one is not looked at.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> decode_header_text(std::string_view text) {
  text = trim_whitespace(text);
  std::string decoded_text;
  if (text.size() > 6 && text.starts_with("base64:")) {
    // Starts behind the seven characters of the prefix. Text that fails to decode gives nothing
    // instead of showing the raw base64.
    auto decoded = decode_base64_text(text.substr(7));
    if (!decoded || !is_valid_utf8(*decoded)) return std::nullopt;
    decoded_text = std::move(*decoded);
    text = trim_whitespace(decoded_text);
  }
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> parse_http_link(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto url = parse_url(trim_whitespace(*text));
  if (!url || (url->scheme != "https" && url->scheme != "http")) return std::nullopt;
  return url->href();
}

// Reads pairs such as "upload=1; download=2; total=0". Unknown keys and unreadable numbers are
// passed over, and of a repeated key the last readable one counts.
std::optional<TrafficInfo> parse_traffic_info(std::string_view value) {
  TrafficInfo traffic;
  bool any = false;
  while (true) {
    const auto semicolon = value.find(';');
    const std::string_view piece = value.substr(0, semicolon);
    if (const auto equals = piece.find('='); equals != std::string_view::npos) {
      const std::string key = ascii_lower(trim_whitespace(piece.substr(0, equals)));
      const auto number = quota_number(trim_whitespace(piece.substr(equals + 1)));
      if (number) {
        if (key == "upload") {
          traffic.upload = *number, any = true;
        } else if (key == "download") {
          traffic.download = *number, any = true;
        } else if (key == "total") {
          // 1125899906842624 (2^50) and more become 0, the same as a total of 0 in the header.
          traffic.total = *number >= kUnlimitedTotalFrom ? 0 : *number, any = true;
        } else if (key == "expire") {
          // An expiry of 0 is stored as none, yet still counts as something read.
          traffic.expire = *number == 0 ? std::nullopt : number, any = true;
        }
      }
    }
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
  if (!any) return std::nullopt;
  return traffic;
}

SubscriptionMetadata read_subscription_headers(const ResponseHeaders& headers) {
  SubscriptionMetadata metadata;
  metadata.title = decoded_and_cut(header_text(headers, "profile-title"), kTitleMaxChars);
  if (auto userinfo = header_text(headers, "subscription-userinfo")) metadata.traffic = parse_traffic_info(*userinfo);
  if (auto interval = header_text(headers, "profile-update-interval")) {
    metadata.update_interval_hours = interval_hours(*interval);
  }
  metadata.support_url = parse_http_link(header_text(headers, "support-url"));
  metadata.web_page_url = parse_http_link(header_text(headers, "profile-web-page-url"));
  metadata.announce = decoded_and_cut(header_text(headers, "announce"), kAnnounceMaxChars);
  if (auto refill = header_text(headers, "subscription-refill-date")) {
    metadata.refill_at = parse_decimal_u64(*refill);
    // An unreadable date is already empty here; 0 is made empty as well.
    if (metadata.refill_at == 0u) metadata.refill_at.reset();
  }
  const auto active = header_text(headers, "x-hwid-active");
  metadata.device_bound = active && equals_ignoring_ascii_case(*active, "true");
  return metadata;
}

void apply_subscription_metadata(Subscription& subscription, const SubscriptionMetadata& metadata,
                                 std::uint64_t now_secs) {
  if (metadata.title) subscription.name = *metadata.title;
  // Unlike the name, these are overwritten even when empty, so a value the panel no longer sends
  // disappears.
  subscription.traffic = metadata.traffic;
  subscription.update_interval_hours = metadata.update_interval_hours;
  subscription.support_url = metadata.support_url;
  subscription.web_page_url = metadata.web_page_url;
  subscription.announce = metadata.announce;
  subscription.refill_at = metadata.refill_at;
  subscription.device_bound = metadata.device_bound;
  // Both times are set and the last error cleared, so this belongs after a successful answer only.
  subscription.updated_at = now_secs;
  subscription.last_attempt_at = now_secs;
  subscription.last_error.reset();
}

}  // namespace vpn_core
