#include "core/base/text.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

TEST(Utf8, LossyRepairReplacesMaximalSubparts) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain ascii", "plain ascii"},
      {"Привет", "Привет"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // emoji
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},                  // overlong: each byte invalid
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},
      {"", ""},
      // Valid runs around several faults, at the start, inside and at the end.
      {"\xFF"
       "ab\xFE"
       "cd\xE2\x82"
       "При\x80вет!\xC3",
       r + "ab" + r + "cd" + r + "При" + r + "вет!" + r},
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},  // the bounds of the second byte after E0, ED, F0 and F4
      {"\xE0\x9F\xBF", r + r + r},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"\xF0\x8F\xBF\xBF", r + r + r + r},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(to_valid_utf8(input), expected);
    EXPECT_EQ(is_valid_utf8(input), input == expected);
    // The validator takes ASCII eight bytes a step: the same answer wherever the sequence falls in the text.
    for (std::size_t before = 1; before <= 9; ++before) {
      const std::string padding(before, 'x');
      EXPECT_EQ(is_valid_utf8(padding + input + padding), input == expected) << before;
      EXPECT_EQ(to_valid_utf8(padding + input + padding), padding + expected + padding) << before;
    }
  }
}

TEST(Whitespace, TrimsTheUnicodeWhiteSpaceSet) {
  EXPECT_EQ(trim_whitespace(" \t\n\v\f\r abc \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"), "abc");
  EXPECT_EQ(trim_whitespace("\u200babc"), "\u200babc");  // zero-width space is not white space
  EXPECT_EQ(trim_whitespace("   "), "");
  EXPECT_EQ(trim_whitespace("a b"), "a b");
  EXPECT_EQ(trim_whitespace("\xFF "), "\xFF");
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("VLESS Ёж"), "vless Ёж");
  EXPECT_TRUE(equals_ignoring_ascii_case("LocalHost", "localhost"));
  EXPECT_FALSE(equals_ignoring_ascii_case("localhost ", "localhost"));
}

}  // namespace
}  // namespace vpn_core
