#pragma once
// Subscription: one provider subscription and what the program learned from its panel at the last refresh.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/uuid.h"

namespace vpn_core {

enum class SubscriptionFormat {
  Links,     // share links, plain or base64
  XrayJson,  // Xray configuration documents, kept as provider templates
};

std::string_view subscription_format_word(SubscriptionFormat format);
std::optional<SubscriptionFormat> subscription_format_from_word(std::string_view word);  // exact words only

// The quota the panel reported, in bytes; expire is Unix seconds, absent for no end.
struct TrafficInfo {
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> expire;
  bool operator==(const TrafficInfo&) const = default;
};

// Fields in the order of the record's keys. Times are Unix seconds.
struct Subscription {
  Uuid id;
  std::string name;
  std::string url;
  SubscriptionFormat format = SubscriptionFormat::Links;
  bool json_probed = false;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::uint64_t> last_attempt_at;
  std::optional<std::uint32_t> update_interval_hours;
  std::optional<TrafficInfo> traffic;
  std::optional<std::string> support_url;
  std::optional<std::string> web_page_url;
  std::optional<std::string> announce;
  std::optional<std::string> last_error;
  std::optional<std::uint64_t> refill_at;
  bool device_bound = false;
  bool operator==(const Subscription&) const = default;
};

// Reads the JSON form that record_text.h writes (all fifteen keys, absent values as null). An object; unknown keys are
// skipped, "id", "name" and "url" are required, numbers are strict.
std::expected<Subscription, JsonError> subscription_from_json(const Json& value);

}  // namespace vpn_core
