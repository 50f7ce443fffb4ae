/*
 * Fixes which texts count as decimal numbers and how a text is cut to a number of characters. The
 * number tables pair a text with its result, where an empty optional means refusal.
 */
#include "core/import/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/char_prefix.h"

namespace vpn_core {
namespace {

TEST(Decimal, UnsignedIntegers) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> number;
  };
  // 18446744073709551615 is the largest 64-bit value; one more is refused and does not wrap to 0.
  const std::vector<Case> cases = {
      {"0", 0},    {"+7", 7},  {"007", 7}, {"18446744073709551615", 18446744073709551615u},
      {"", {}},    {"+", {}},  {"-1", {}}, {"18446744073709551616", {}},
      {"1.0", {}}, {" 1", {}}, {"1 ", {}}, {"0x10", {}},
      {"++1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_u64(c.text), c.number) << c.text;
}

TEST(Decimal, FloatingPointNumbers) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    std::optional<double> number;
  };
  // Numbers out of range are still accepted: too large gives infinity, too small gives zero.
  const std::vector<Case> cases = {
      {"1.9e3", 1900.0},
      {"+2", 2.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-3", -3.0},
      {"1E2", 100.0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"1" + std::string(400, '0'), kInf},
      {"", {}},
      {"+", {}},
      {"+-1", {}},
      {"e5", {}},
      {"1e", {}},
      {"1.5x", {}},
      {"0x1p3", {}},
      {" 1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_f64(c.text), c.number) << c.text;
  // NaN equals nothing, itself included, so it cannot be a table row.
  EXPECT_TRUE(std::isnan(parse_decimal_f64("nan").value_or(0)));
}

TEST(CharPrefix, CutsByCharactersNotBytes) {
  EXPECT_EQ(first_chars("жжж", 2), "жж");
  // The flag is two code points, and the cut falls between them.
  EXPECT_EQ(first_chars("a🇳🇱b", 2), "a\U0001F1F3");
  EXPECT_EQ(first_chars("abc", 5), "abc");
  EXPECT_EQ(first_chars("", 0), "");
  EXPECT_EQ(truncate_chars("жжж", 3), "жжж");
  // The ellipsis comes on top of the limit.
  EXPECT_EQ(truncate_chars("жжжж", 3), "жжж\u2026");
  EXPECT_EQ(truncate_chars("abc", 0), "\u2026");
}

}  // namespace
}  // namespace vpn_core
