#include "platform/system_info.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <regex>

namespace platform_test {
namespace {

// Whether the Administrators group counts in this process's token: it does in an elevated token and is
// deny-only in the filtered token of an administrator who has not elevated.
bool administrators_group_enabled() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators)) {
    ADD_FAILURE() << "AllocateAndInitializeSid failed";
    return false;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) ADD_FAILURE() << "CheckTokenMembership failed";
  FreeSid(administrators);
  return member != FALSE;
}

TEST(SystemInfoTest, ElevatedMatchesTheAdministratorsGroupOfTheToken) {
  EXPECT_EQ(platform::is_elevated(), administrators_group_enabled());
}

TEST(SystemInfoTest, TheVerCommandReportsTheWindowsVersion) {
  const auto output = platform::windows_ver_output();
  ASSERT_TRUE(output.has_value());
  EXPECT_TRUE(std::regex_search(*output, std::regex(R"(Windows.*\d+\.\d+\.\d+)"))) << *output;
}

}  // namespace
}  // namespace platform_test
