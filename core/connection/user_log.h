#pragma once
// The user-visible log: the short lines the page shows in its log view, from the application itself ("app") and
// from the cores' output ("xray", "sing-box"). Lines travel through a broadcast channel that keeps the 1024 most
// recent ones for its subscribers; a line sent while nobody is subscribed is dropped.
//
// This is not the diagnostic log (core/base/log.h), which writes structured records to standard output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/broadcast_channel.h"
#include "core/base/json.h"

namespace vpn_core {

enum class LogLevel { Debug, Info, Warning, Error };

// "debug", "info", "warning", "error".
std::string_view log_level_name(LogLevel level);
std::optional<LogLevel> log_level_from_name(std::string_view name);

struct LogLine {
  std::string source;  // "app", or the core's name
  LogLevel level = LogLevel::Info;
  std::string text;
  std::uint64_t timestamp_ms = 0;  // Unix milliseconds when the line was made

  bool operator==(const LogLine&) const = default;
};

// {"source", "level", "text", "timestampMs"} in that order.
OrderedJson log_line_to_json(const LogLine& line);

// Unix milliseconds of the system clock, with a clock reading before 1970 given as 0.
std::uint64_t log_timestamp_ms(std::int64_t unix_time_ms);
std::uint64_t log_timestamp_now();

// A line stamped with the current time.
LogLine make_log_line(std::string source, LogLevel level, std::string text);

inline constexpr std::size_t kLogChannelCapacity = 1024;
inline constexpr std::string_view kAppLogSource = "app";

using LogChannel = BroadcastChannel<LogLine>;
using LogReceiver = BroadcastReceiver<LogLine>;

// A channel of kLogChannelCapacity lines with no subscriber yet.
LogChannel make_log_channel();

// Sends an "app" line. Never waits; without a subscriber the line is dropped and the caller is not told.
void push_app_log(LogChannel& channel, LogLevel level, std::string_view text);
void push_app_log_owned(LogChannel& channel, LogLevel level, std::string text);

}  // namespace vpn_core
