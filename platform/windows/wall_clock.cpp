#include "platform/wall_clock.h"

#include <windows.h>

namespace platform {

std::int64_t unix_time_ms() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // FILETIME counts 100 ns intervals since 1601-01-01.
  constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ULL;
  return static_cast<std::int64_t>((ticks.QuadPart - kUnixEpochIn100ns) / 10'000);
}

}  // namespace platform
