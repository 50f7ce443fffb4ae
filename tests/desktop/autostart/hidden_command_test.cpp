/*
 * Checks the runner for system commands by starting real shell processes: how an exit becomes true
 * or false, how arguments are passed, where programs are looked up, and what happens with heavy
 * output or a program that does not end.
 */
#include "desktop/autostart/hidden_command.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(HiddenCommand, TrueOnlyForExitCodeZero) {
  EXPECT_TRUE(run_hidden_command("sh", {"-c", "exit 0"}));
  EXPECT_FALSE(run_hidden_command("sh", {"-c", "exit 3"}));
  // The shell kills itself, so it ends by a signal and has no exit code; that must not pass for
  // zero.
  EXPECT_FALSE(run_hidden_command("sh", {"-c", "kill -9 $$"}));
  EXPECT_FALSE(run_hidden_command("no-such-system-program", {}));
}

TEST(HiddenCommand, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  // The second "sh" becomes $0 of the script, which makes the last two arguments $1 and $2.
  EXPECT_TRUE(run_hidden_command(
      "sh", {"-c", R"(test "$1" = 'a b;c & "d"' && test "$2" = '$HOME')", "sh", "a b;c & \"d\"", "$HOME"}));
}

TEST(HiddenCommand, OnlyTheSystemFoldersAreSearched) {
  EXPECT_FALSE(run_hidden_command("/bin/sh", {"-c", "exit 0"}));
  EXPECT_FALSE(run_hidden_command("../bin/sh", {"-c", "exit 0"}));
}

TEST(HiddenCommand, MuchOutputOnBothStreamsIsReadAway) {
  // Far more than a pipe holds, on both streams at once: a runner that did not read would wait forever.
  EXPECT_TRUE(run_hidden_command(
      "sh", {"-c",
             "i=0; while [ $i -lt 4000 ]; do echo 'line of output on both streams'; echo 'and on stderr' >&2; "
             "i=$((i+1)); done; exit 0"}));
}

TEST(HiddenCommand, AProgramStillRunningAtTheLimitIsKilledAndFails) {
  EXPECT_FALSE(run_hidden_command("sh", {"-c", "sleep 600"}, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace orvane
