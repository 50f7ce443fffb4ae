#pragma once
// What the program makes of the cores' output lines: cleaning, level classification, the bounded tail of recent
// lines, shortening for messages, and the explanation of a core's death built from its exit code and tail.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connection/user_log.h"

namespace vpn_core {

inline constexpr std::size_t kCoreTailLines = 40;
inline constexpr std::size_t kShortCoreLineChars = 300;

// Removes terminal control sequences: ESC "[" ... up to its final character (U+0040..U+007E, or the end of the
// text); any other ESC alone.
std::string strip_ansi_escapes(std::string_view text);

// One raw line of a pipe as the log keeps it: invalid UTF-8 replaced, trailing white space (the line feed too)
// removed, control sequences stripped. Nothing when what is left is blank.
std::optional<std::string> clean_core_line(std::string_view raw);

// The level of a core's line from its markers ("[Error]", "[Warning]", "[Debug]", ...) and its first word; the
// routine connection-closed phrases are debug whatever else the line says.
LogLevel classify_core_line(std::string_view line);

// Trimmed, only the last two pieces of a " > " chain, at most 300 characters (then "…").
std::string shorten_core_line(std::string_view line);

LogLine make_core_log_line(std::string source, LogLevel level, std::string text);

// The most recent lines of a core's output, oldest first.
class CoreOutputTail {
 public:
  void push(std::string line);
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// The user-facing explanation of a core's end: "код выхода N" when the exit code is known, and a hint drawn from
// the most telling line of the tail.
std::string explain_core_failure(std::optional<int> exit_code, const std::vector<std::string>& tail);

}  // namespace vpn_core
