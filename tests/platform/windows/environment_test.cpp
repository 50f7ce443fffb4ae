#include <gtest/gtest.h>

#include "tests/platform/support/child.h"
#include "tests/platform/support/this_system.h"

namespace platform_test {
namespace {

// Windows names variables without regard to case: a requested variable replaces the inherited one of any case,
// instead of standing beside it in the block (where the child would find whichever comes first).
TEST(WindowsEnvironmentTest, ARequestedVariableReplacesOneSpelledInAnotherCase) {
  set_environment("Orvane_Mixed_Case", "inherited");
  auto child = start_child({"report", "ORVANE_MIXED_CASE"}, {}, {{"orvane_mixed_case", "requested"}});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  const auto lines = read_all_lines(child->take_stdout());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "env " + hex("requested") + "\n");
}

}  // namespace
}  // namespace platform_test
