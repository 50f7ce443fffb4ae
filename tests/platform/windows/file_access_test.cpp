/*
 * Creates a file with OwnerAlone access, reads its access list back from the system and compares
 * the single entry expected there with the user in the process token. The findings are kept as two
 * flags, so that a mismatch under Wine can skip the test while one on real Windows fails it.
 */
#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/file.h"
#include "tests/platform/support/scratch_dir.h"
#include "tests/platform/support/this_system.h"

namespace platform_test {
namespace {

// The process's user, as the token names it.
std::vector<unsigned char> token_user() {
  HANDLE token = nullptr;
  std::vector<unsigned char> user;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  DWORD size = 0;
  // The first call only asks for the size, since the SID makes the data longer than TOKEN_USER;
  // the second fills the buffer. Any failure leaves the result empty.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.resize(size);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  CloseHandle(token);
  return user;
}

TEST(FileAccessWindows, AFileForTheOwnerAloneHasAProtectedListNamingOnlyTheUser) {
  ScratchDir dir;
  const auto path = dir / "handover";
  {
    // The inner block destroys the NewFile before the list is read by path.
    auto file = platform::NewFile::create(path, platform::FileAccess::OwnerAlone);
    ASSERT_TRUE(file.has_value()) << file.error().message();
  }
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                  nullptr, &descriptor),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  const auto user = token_user();
  ASSERT_FALSE(user.empty());
  void* ace = nullptr;
  // A null list grants everyone access, so it must not count as one entry; ace is set only when
  // this holds.
  const bool one_entry = acl != nullptr && acl->AceCount == 1 && GetAce(acl, 0, &ace);
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  const bool protected_list = (control & SE_DACL_PROTECTED) != 0;
  const bool user_alone =
      one_entry && allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
      EqualSid(const_cast<DWORD*>(&allowed->SidStart), reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  // The list and its entry lie inside the descriptor, so the flags must be worked out before it is
  // freed.
  LocalFree(descriptor);
  if (!(protected_list && user_alone) && wine_version()) {
    // Measured on Wine 8.0: neither CreateFileW's security attributes nor SetNamedSecurityInfoW are kept; the list
    // read back is made from the Unix mode bits.
    GTEST_SKIP() << "Wine " << *wine_version()
                 << " does not keep a file's security descriptor (GetNamedSecurityInfoW reports one made from the "
                    "Unix mode bits)";
  }
  EXPECT_TRUE(protected_list) << "nothing is inherited from the folder";
  EXPECT_TRUE(user_alone) << "one entry, allowing the process's user";
}

}  // namespace
}  // namespace platform_test
