/*
 * Checks that the reported executable path is absolute, is a regular file and has this test
 * program's name.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ExecutablePath, NamesTheRunningTestProgram) {
  auto path = executable_path();
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->stem(), "test_platform");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
}  // namespace platform
