#pragma once
// What a subscription panel says about a subscription in the response headers of its download: title, quota,
// recommended refresh interval, support and web page links, announcement, refill date and device binding.
// Every value is read leniently: one that cannot be read counts as absent and never fails the download.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storage/subscription.h"

namespace vpn_core {

// Header names and raw value bytes as they came from the response, in order; a name may repeat.
using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

struct SubscriptionMetadata {
  std::optional<std::string> title;  // at most 80 characters plus "…"
  std::optional<TrafficInfo> traffic;
  std::optional<std::uint32_t> update_interval_hours;
  std::optional<std::string> support_url;
  std::optional<std::string> web_page_url;
  std::optional<std::string> announce;  // at most 500 characters plus "…"
  std::optional<std::uint64_t> refill_at;
  bool device_bound = false;
  bool operator==(const SubscriptionMetadata&) const = default;
};

inline constexpr std::size_t kTitleMaxChars = 80;
inline constexpr std::size_t kAnnounceMaxChars = 500;

SubscriptionMetadata read_subscription_headers(const ResponseHeaders& headers);

// After a successful download: the panel's values replace the previous ones (absent ones clear them), the name
// changes only when a title came, both time stamps become now and the last error is cleared.
void apply_subscription_metadata(Subscription& subscription, const SubscriptionMetadata& metadata,
                                 std::uint64_t now_secs);

// The first value of the header (names compared without regard to letter case), as UTF-8 with invalid
// sequences replaced, trimmed; empty counts as absent.
std::optional<std::string> header_text(const ResponseHeaders& headers, std::string_view name);
// A text that may be sent as "base64:" followed by its base64 form; absent when that does not decode to UTF-8.
std::optional<std::string> decode_header_text(std::string_view text);
// An http or https address in the URL parser's normalised form; anything else is absent.
std::optional<std::string> parse_http_link(const std::optional<std::string>& text);
// The "subscription-userinfo" value: upload, download, total and expire pairs separated by ";".
std::optional<TrafficInfo> parse_traffic_info(std::string_view value);

}  // namespace vpn_core
