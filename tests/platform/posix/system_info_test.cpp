#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace platform_test {
namespace {

TEST(SystemInfoTest, ElevatedMeansEffectiveRootAndThereIsNoWindowsVersion) {
  EXPECT_EQ(platform::is_elevated(), ::geteuid() == 0);
  EXPECT_EQ(platform::windows_ver_output(), std::nullopt);
}

}  // namespace
}  // namespace platform_test
