#pragma once
// What the program makes of the cores' output lines: cleaning, level classification, the bounded tail of recent
// lines, shortening for messages, and the explanation of a core's death built from its exit code and tail.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// The most recent lines of a core's output, oldest first, and how many of its streams have ended.
class CoreOutputTail {
 public:
  void push(std::string line);
  std::vector<std::string> lines() const;
  // A reader has handed out its stream's last line.
  void end_stream();
  // Until `streams` streams have ended, or the limit has passed; whether they have.
  bool wait_for_streams_ended(std::size_t streams, std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  std::deque<std::string> lines_;
  std::size_t ended_streams_ = 0;
};

// The port of the last line that says a listener could not be opened because the address is in use, as Go words
// it on Linux and on Windows (also in Russian): "listen tcp 127.0.0.1:10808: bind: address already in use".
std::optional<std::uint16_t> port_in_use(const std::vector<std::string>& tail);

// The user-facing explanation of a core's end: "код выхода N" when the exit code is known, and a hint drawn from
// the most telling line of the tail.
std::string explain_core_failure(std::optional<int> exit_code, const std::vector<std::string>& tail);

}  // namespace vpn_core
