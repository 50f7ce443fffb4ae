#pragma once
// Core-like log lines: Xray's "2025/01/02 10:00:00.000000 [Info] ..." on standard output, sing-box's coloured
// "INFO[0000] ..." on standard error.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "document.h"

namespace fake_core {

enum class Level { Debug, Info, Warning, Error };

void set_flavour(Flavour flavour);
void log_line(Level level, std::string_view text);
// Prints `lines_per_second` lines `text(n)` (n = 1, 2, ...) for `seconds`, or for as long as the process runs
// when there is no limit: in up to a thousand equal steps a second, each step's lines written at once. Blocks
// while the reader of the output is behind, as a real core would.
void stream_lines(int lines_per_second, std::optional<int> seconds, const std::function<std::string(long long)>& text);
// After `delay_ms`, prints "core: flood starting", then `lines_per_second` lines ("... flood line N") for
// `seconds`, then "core: flood over".
void flood(int lines_per_second, int seconds, int delay_ms);
// Writes raw bytes to standard output or standard error as they stand (for tests that feed odd output).
void write_raw(bool to_stderr, std::string_view bytes);

}  // namespace fake_core
