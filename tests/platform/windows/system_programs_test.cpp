/*
 * Checks the lookup of system programs by bare name and the reading of environment variables as
 * UTF-8 text.
 */
#include "platform/system_programs.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "platform/environment.h"

namespace platform_test {
namespace {

TEST(SystemProgramsWindows, FindsTheSystemsProgramsInItsOwnFolderAlone) {
  for (const char* name : {"cmd", "reg", "schtasks"}) {
    SCOPED_TRACE(name);
    const auto found = platform::system_program(name);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename(), std::string(name) + ".exe");
    EXPECT_EQ(found->parent_path().filename(), "system32");
  }
  // An empty name, names with a path in them and an unknown program must all give nothing, even
  // where the path could lead to a real cmd.
  for (const char* name : {"", "..\\cmd", "C:\\windows\\system32\\cmd", "sub/cmd", "no-such-program"}) {
    EXPECT_EQ(platform::system_program(name), std::nullopt) << name;
  }
}

TEST(EnvironmentTextWindows, ReadsTheWideValue) {
  SetEnvironmentVariableW(L"ORVANE_TEXT", L"\u0437\u043d\u0430\u0447\u0435\u043d\u0438\u0435");
  EXPECT_EQ(platform::environment_text("ORVANE_TEXT"), "значение");
  EXPECT_EQ(platform::environment_text("orvane_text"), "значение") << "names regardless of case";
  // A null value deletes the variable, which must then read as absent and not as empty text.
  SetEnvironmentVariableW(L"ORVANE_TEXT", nullptr);
  EXPECT_EQ(platform::environment_text("ORVANE_TEXT"), std::nullopt);
}

}  // namespace
}  // namespace platform_test
