#include <windows.h>
#include <gtest/gtest.h>

#include <system_error>

#include "tests/platform/support/child.h"

namespace platform_test {
namespace {

// scripts/ctest-under-wine runs a test again only for a line that begins so: Wine's own failure to start a program
// (CreateProcessW answering ERROR_INTERNAL_ERROR when the new process ends before it is set up).
TEST(WindowsStartFailureTest, WinesInternalErrorIsNamedByItsNumber) {
  const std::string line = start_failure(std::error_code(ERROR_INTERNAL_ERROR, std::system_category()));
  EXPECT_TRUE(line.starts_with("the start failed with Windows error 1359: ")) << line;
}

}  // namespace
}  // namespace platform_test
