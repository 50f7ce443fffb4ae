// Patterns as Go's regexp package reads and matches them: the "regexp:" rules and hosts keys of the cores.
#include "core/base/go_regexp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vpn_core {
namespace {

TEST(GoRegexp, PatternsAreReadInGosSyntaxAndFoundAnywhereInTheText) {
  struct Case {
    const char* pattern;
    const char* text;
    // None: Go refuses the pattern.
    std::optional<bool> found;
  };
  const Case cases[] = {
      {".", "a", true},
      {".", "", false},
      {".*", "", true},
      {"", "anything", true},
      {"ads", "x.ads.example", true},
      {"^ads", "x.ads.example", false},
      {"example$", "x.example", true},
      {"\\.ru$", "mail.ru", true},
      {"\\.ru$", "mail.ru.example", false},
      {"(?i)ADS", "x.ads.example", true},
      {"\\pL", "я.рф", true},
      {"[[:digit:]]", "x1.example", true},
      {"(?P<word>ad)s", "ads", true},
      {"\\bads\\b", "my-ads.example", true},
      {"^.{3}$", "abc", true},
      {"^.{3}$", "\xd1\x8f\xd1\x8f\xd1\x8f", true},  // three characters, six bytes
      // Refused: unbalanced groups, a repeat past 1000, back references and look-arounds (RE2 and Go have neither).
      {"(", "a", std::nullopt},
      {"a{1001}", "a", std::nullopt},
      {"(a)\\1", "aa", std::nullopt},
      {"a(?=b)", "ab", std::nullopt},
      {"[z-a]", "a", std::nullopt},
      {"\\8", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto compiled = GoRegexp::compile(c.pattern);
    ASSERT_EQ(compiled.has_value(), c.found.has_value());
    if (compiled) {
      EXPECT_EQ(compiled->found_in(c.text), *c.found) << c.text;
    }
  }
}

// A backtracking engine takes exponential time on these; RE2 takes a pass over the text.
TEST(GoRegexp, NestedRepeatsAreMatchedInOnePassOverTheText) {
  const std::string text(200'000, 'a');
  for (const char* pattern : {"(a*)*b", "(a|a)*b", "^(a+)+$x"}) {
    SCOPED_TRACE(pattern);
    const auto compiled = GoRegexp::compile(pattern);
    ASSERT_TRUE(compiled);
    EXPECT_FALSE(compiled->found_in(text));
  }
}

TEST(GoRegexp, APatternPastTheMemoryBudgetIsRefusedNotCompiled) {
  // Nested counted repeats multiply into a program of 10^8 instructions: refused, not built.
  EXPECT_FALSE(GoRegexp::compile("((((a{100}){100}){100}){100})"));
}

}  // namespace
}  // namespace vpn_core
