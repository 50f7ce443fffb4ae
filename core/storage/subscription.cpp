#include "core/storage/subscription.h"

#include "core/base/json_fields.h"
#include "core/base/result.h"

namespace vpn_core {
namespace {

std::expected<Uuid, JsonError> read_uuid(const Json& value) {
  TRY_ASSIGN(const std::string text, json_as_string(value));
  auto uuid = Uuid::parse(text);
  if (!uuid) return std::unexpected(JsonError{"invalid value: expected a UUID", {}});
  return *uuid;
}

std::expected<bool, JsonError> optional_flag(const JsonFields& fields, std::string_view key) {
  const Json* value = fields.find(key);
  if (!value) return false;
  return json_as_bool(*value);
}

std::expected<std::optional<TrafficInfo>, JsonError> read_traffic(const JsonFields& fields) {
  const Json* value = fields.find_value("traffic");
  if (!value) return std::optional<TrafficInfo>{};
  TRY_ASSIGN(const JsonFields traffic_fields, JsonFields::of(*value, "struct TrafficInfo"));
  TrafficInfo traffic;
  TRY_ASSIGN(traffic.upload, traffic_fields.required_unsigned<std::uint64_t>("upload", "u64"));
  TRY_ASSIGN(traffic.download, traffic_fields.required_unsigned<std::uint64_t>("download", "u64"));
  TRY_ASSIGN(traffic.total, traffic_fields.required_unsigned<std::uint64_t>("total", "u64"));
  TRY_ASSIGN(traffic.expire, traffic_fields.optional_unsigned<std::uint64_t>("expire", "u64"));
  return std::optional<TrafficInfo>{traffic};
}

}  // namespace

std::string_view subscription_format_word(SubscriptionFormat format) {
  return format == SubscriptionFormat::XrayJson ? "xray-json" : "links";
}

std::optional<SubscriptionFormat> subscription_format_from_word(std::string_view word) {
  if (word == "links") return SubscriptionFormat::Links;
  if (word == "xray-json") return SubscriptionFormat::XrayJson;
  return std::nullopt;
}

std::expected<Subscription, JsonError> subscription_from_json(const Json& value) {
  TRY_ASSIGN(const JsonFields fields, JsonFields::of(value, "struct Subscription"));
  Subscription subscription;
  TRY_ASSIGN(const Json* id, fields.required("id"));
  TRY_ASSIGN(subscription.id, read_uuid(*id));
  TRY_ASSIGN(subscription.name, fields.required_string("name"));
  TRY_ASSIGN(subscription.url, fields.required_string("url"));
  if (const Json* format = fields.find("format")) {
    TRY_ASSIGN(const std::string word, json_as_string(*format));
    const auto parsed = subscription_format_from_word(word);
    if (!parsed) return std::unexpected(JsonError{"unknown variant, expected `links` or `xray-json`", {}});
    subscription.format = *parsed;
  }
  TRY_ASSIGN(subscription.json_probed, optional_flag(fields, "jsonProbed"));
  TRY_ASSIGN(subscription.updated_at, fields.optional_unsigned<std::uint64_t>("updatedAt", "u64"));
  TRY_ASSIGN(subscription.last_attempt_at, fields.optional_unsigned<std::uint64_t>("lastAttemptAt", "u64"));
  TRY_ASSIGN(subscription.update_interval_hours, fields.optional_unsigned<std::uint32_t>("updateIntervalHours", "u32"));
  TRY_ASSIGN(subscription.traffic, read_traffic(fields));
  TRY_ASSIGN(subscription.support_url, fields.optional_string("supportUrl"));
  TRY_ASSIGN(subscription.web_page_url, fields.optional_string("webPageUrl"));
  TRY_ASSIGN(subscription.announce, fields.optional_string("announce"));
  TRY_ASSIGN(subscription.last_error, fields.optional_string("lastError"));
  TRY_ASSIGN(subscription.refill_at, fields.optional_unsigned<std::uint64_t>("refillAt", "u64"));
  TRY_ASSIGN(subscription.device_bound, optional_flag(fields, "deviceBound"));
  return subscription;
}

}  // namespace vpn_core
