#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/process.h"
#include "tests/platform/support/child.h"
#include "tests/support/lib/eventually.h"

extern char** environ;

namespace platform_test {
namespace {

// The layer reaps its own children in the background; a child that other code started stays for that code.
TEST(ChildReapingTest, OtherCodesChildrenAreNotReaped) {
  pid_t own = 0;
  char true_path[] = "/bin/true";
  char* argv[] = {true_path, nullptr};
  ASSERT_EQ(posix_spawn(&own, "/bin/true", nullptr, nullptr, argv, environ), 0);
  for (int round = 0; round < 3; ++round) {
    auto child = start_child({"exit", "0"});
    ASSERT_TRUE(child.has_value()) << start_failure(child.error());
    ASSERT_TRUE(child->wait_for(orvane_test::kEventLimit).value().has_value());
  }
  int status = 0;
  EXPECT_EQ(waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace platform_test
