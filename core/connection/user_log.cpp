/*
 * Builds the lines of the user-visible log and sends them into the broadcast channel. push_app_log
 * copies its text and hands it to push_app_log_owned, which stamps the line with the current time
 * and sends it if there is a receiver. The level names serve both directions, for writing JSON and
 * for reading a name back.
 */
#include "core/connection/user_log.h"

#include <array>
#include <utility>

#include "platform/wall_clock.h"

namespace vpn_core {

namespace {

// Indexed by the value of LogLevel, so the order here must match the enum; a new level needs a
// name at the same position.
constexpr std::array<std::string_view, 4> kLevelNames = {"debug", "info", "warning", "error"};

}  // namespace

std::string_view log_level_name(LogLevel level) { return kLevelNames.at(static_cast<std::size_t>(level)); }

// The match is exact and case-sensitive: "warning" is found, "Warning" and "warn" are not.
std::optional<LogLevel> log_level_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (kLevelNames[i] == name) return static_cast<LogLevel>(i);
  }
  return std::nullopt;
}

OrderedJson log_line_to_json(const LogLine& line) {
  OrderedJson json = OrderedJson::object();
  json["source"] = line.source;
  json["level"] = log_level_name(line.level);
  json["text"] = line.text;
  json["timestampMs"] = line.timestamp_ms;
  return json;
}

std::uint64_t log_timestamp_ms(std::int64_t unix_time_ms) {
  // A plain cast would turn -1 into 18446744073709551615, a time in the far future.
  return unix_time_ms < 0 ? 0 : static_cast<std::uint64_t>(unix_time_ms);
}

std::uint64_t log_timestamp_now() { return log_timestamp_ms(platform::unix_time_ms()); }

LogLine make_log_line(std::string source, LogLevel level, std::string text) {
  return LogLine{std::move(source), level, std::move(text), log_timestamp_now()};
}

LogChannel make_log_channel() { return LogChannel(kLogChannelCapacity); }

void push_app_log(LogChannel& channel, LogLevel level, std::string_view text) {
  push_app_log_owned(channel, level, std::string(text));
}

void push_app_log_owned(LogChannel& channel, LogLevel level, std::string text) {
  // Skip building the line when nobody listens; the send would drop it anyway.
  if (channel.receiver_count() == 0) return;
  channel.send(make_log_line(std::string(kAppLogSource), level, std::move(text)));
}

}  // namespace vpn_core
