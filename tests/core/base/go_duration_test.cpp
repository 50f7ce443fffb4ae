// Durations as Go's time.ParseDuration reads them (the cores read every duration of their configuration so).
#include "core/base/go_duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace vpn_core {
namespace {

TEST(GoDuration, TextsAreReadAsTimeParseDurationReadsThem) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  struct Case {
    const char* text;
    std::optional<std::int64_t> nanoseconds;
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"30s", 30 * kSecond},
      {"+5m", 300 * kSecond},
      {"1h30m", 5'400 * kSecond},
      {"1.5h", 5'400 * kSecond},
      {".5s", kSecond / 2},
      {"1.s", kSecond},
      {"-1s", -kSecond},
      {"1ns", 1},
      {"0.000001s", 1'000},
      {"2us", 2'000},
      {"2\u00b5s", 2'000},
      {"2\u03bcs", 2'000},
      {"1500ms", 1'500'000'000},
      {"9223372036854775807ns", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
      {"2562047h", 2'562'047LL * 3'600 * kSecond},
      // Refused: no unit, an unknown unit or a space, no digits, nothing, or past the 64-bit range.
      {"1", std::nullopt},
      {"30", std::nullopt},
      {"1d", std::nullopt},
      {"1S", std::nullopt},
      {"1 s", std::nullopt},
      {" 1s", std::nullopt},
      {".s", std::nullopt},
      {"-.s", std::nullopt},
      {"s", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"9223372036854775808ns", std::nullopt},
      {"2562048h", std::nullopt},
      {"99999999999999999999s", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_go_duration(c.text), c.nanoseconds) << c.text;
  }
}

}  // namespace
}  // namespace vpn_core
