#pragma once
// Durations as a Go program reads them from text: time.ParseDuration, "300ms", "-1.5h", "2h45m" (units ns, us, µs,
// μs, ms, s, m, h; an optional sign; "0" alone needs no unit).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vpn_core {

// The duration in nanoseconds, or none where time.ParseDuration answers an error (no unit, an unknown unit, no
// digits, or a value beyond the 64-bit nanosecond range).
std::optional<std::int64_t> parse_go_duration(std::string_view text);

}  // namespace vpn_core
