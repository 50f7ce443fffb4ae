/*
 * Runs real Windows programs through run_hidden_command and checks its one result: true for exit
 * code 0, false for another code, an unknown name, a full path or a run past the time limit.
 */
#include "desktop/autostart/hidden_command.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(HiddenCommandWindows, TrueOnlyForExitCodeZeroOfASystemProgram) {
  EXPECT_TRUE(run_hidden_command("cmd", {"/d", "/c", "exit 0"}));
  EXPECT_FALSE(run_hidden_command("cmd", {"/d", "/c", "exit 3"}));
  EXPECT_FALSE(run_hidden_command("no-such-system-program", {}));
  EXPECT_FALSE(run_hidden_command("C:\\windows\\system32\\cmd.exe", {"/d", "/c", "exit 0"})) << "names only";
}

// The autostart code's own use: a value of the user's registry written, read and removed through reg.
TEST(HiddenCommandWindows, RegWritesReadsAndDeletesAUserValue) {
  const std::string key = "HKCU\\Software\\OrvaneHiddenCommandTest";
  // The value holds its own quotes and a space, and must still reach reg as one argument.
  ASSERT_TRUE(
      run_hidden_command("reg", {"add", key, "/v", "Start", "/t", "REG_SZ", "/d", "\"C:\\Program Files\\a b\"", "/f"}));
  EXPECT_TRUE(run_hidden_command("reg", {"query", key, "/v", "Start"}));
  EXPECT_TRUE(run_hidden_command("reg", {"delete", key, "/f"}));
  EXPECT_FALSE(run_hidden_command("reg", {"query", key, "/v", "Start"})) << "gone after the delete";
}

// A step of 0 keeps the counter at 1, so the loop can't reach 2 and only the limit ends it.
TEST(HiddenCommandWindows, AProgramStillRunningAtTheLimitIsKilledAndFails) {
  EXPECT_FALSE(run_hidden_command("cmd", {"/d", "/c", "for /l %i in (1,0,2) do rem"}, 500ms));
}

}  // namespace
}  // namespace orvane
