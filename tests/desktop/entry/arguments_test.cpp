/*
 * Checks the command-line half of the entry with tables of literal inputs and expected results:
 * reading a process id, matching flags, and quoting arguments for a relaunch. The functions take
 * and return plain values, so the tests share no state and can run in any order. Quoting is tested
 * alone first, and then as part of the parameter string that joins the quoted arguments with
 * spaces.
 */
#include "desktop/entry/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Arguments = std::vector<std::string>;

// The first argument with the prefix decides, even when its value is bad: "abc" followed by 42
// gives nullopt instead of moving on to 42. 4294967295 is the largest 32-bit value, and one more
// is rejected, not wrapped round to 0.
TEST(WaitPidArgument, ReadsOnlyTheFirstWaitPidArgument) {
  const struct {
    Arguments arguments;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {{"orvane", "--wait-pid=42"}, 42},
      {{"orvane", "--wait-pid=+42"}, 42},
      {{"orvane", "--wait-pid=4294967295"}, 4294967295u},
      {{"orvane", "--wait-pid=007"}, 7},
      {{"orvane", "--wait-pid="}, std::nullopt},
      {{"orvane", "--wait-pid=+"}, std::nullopt},
      {{"orvane", "--wait-pid=-"}, std::nullopt},
      {{"orvane", "--wait-pid=-5"}, std::nullopt},
      {{"orvane", "--wait-pid=++5"}, std::nullopt},
      {{"orvane", "--wait-pid=4294967296"}, std::nullopt},
      {{"orvane", "--wait-pid=99999999999999999999999"}, std::nullopt},
      {{"orvane", "--wait-pid=12a"}, std::nullopt},
      {{"orvane", "--wait-pid= 12"}, std::nullopt},
      {{"orvane", "--wait-pid"}, std::nullopt},
      {{"orvane", "--WAIT-PID=12"}, std::nullopt},
      {{"orvane", "--wait-pid=abc", "--wait-pid=42"}, std::nullopt},
      {{"orvane", "--autostart", "--wait-pid=9", "--wait-pid=8"}, 9},
      {{"orvane"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wait_pid_argument(c.arguments), c.pid) << c.arguments.back();
  }
}

TEST(Flags, AreWholeArgumentsComparedExactly) {
  const Arguments arguments{"orvane", "--autostartx", "--AUTOSTART", "-autostart", "--elevated-launch"};
  EXPECT_FALSE(has_flag(arguments, autostart_flag));
  EXPECT_TRUE(has_flag(arguments, elevated_launch_flag));
  EXPECT_TRUE(has_flag(Arguments{"orvane", "--autostart"}, autostart_flag));
}

// Backslashes are doubled only where a quote follows them, be it an inner quote or the closing
// one. So a trailing backslash stays single in an unquoted path but becomes two after "a b", where
// the closing quote would otherwise be escaped. One backslash before an inner quote becomes three:
// two for itself and one for the quote.
TEST(ArgumentQuoting, GivesTheWindowsParserBackEveryArgument) {
  const struct {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"--autostart", "--autostart"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\Program Files\x)", R"("C:\Program Files\x")"},
      {R"(a b\)", R"("a b\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b c)", R"("a\\\"b c")"},
      {R"(x\"y)", R"("x\\\"y")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(x y\\)", R"("x y\\\\")"},
      {"tab\there", "\"tab\there\""},
      {R"(\\server\share\a b)", R"("\\server\share\a b")"},
      {"путь с пробелом", "\"путь с пробелом\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
  EXPECT_EQ(repeat_backslashes(0), "");
  EXPECT_EQ(repeat_backslashes(3), R"(\\\)");
}

TEST(RelaunchParameters, AreTheArgumentsButTheProgramThenTheRelaunchFlag) {
  EXPECT_EQ(relaunch_parameters(Arguments{R"(C:\Program Files\Orvane\orvane.exe)", "--autostart"}),
            "--autostart --elevated-launch");
  EXPECT_EQ(relaunch_parameters(Arguments{"orvane"}), "--elevated-launch");
  // An empty argument has to appear as a pair of quotes, or it would vanish and shift the ones
  // after it.
  EXPECT_EQ(relaunch_parameters(Arguments{"orvane", "", "a b", R"(x"y)"}), R"("" "a b" "x\"y" --elevated-launch)");
}

}  // namespace
}  // namespace orvane
