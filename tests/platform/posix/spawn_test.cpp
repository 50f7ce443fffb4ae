#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "platform/process.h"
#include "tests/platform/support/child.h"
#include "tests/platform/support/scratch_dir.h"
#include "tests/support/lib/eventually.h"

namespace platform_test {
namespace {

using namespace std::chrono_literals;

std::error_code start_error(const platform::SpawnRequest& request) {
  auto child = platform::ChildProcess::spawn(request);
  return child ? std::error_code() : child.error();
}

// The child reports why it could not become the program, and the parent hands that reason on.
TEST(ChildStartTest, AFailedStartCarriesTheSystemsReason) {
  ScratchDir dir;
  const auto not_executable = dir / "script";
  { std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n"; }
  ::chmod(not_executable.c_str(), 0644);

  EXPECT_EQ(start_error({dir / "missing", {}, dir.path(), {}}), std::errc::no_such_file_or_directory);
  EXPECT_EQ(start_error({not_executable, {}, dir.path(), {}}), std::errc::permission_denied);
  EXPECT_EQ(start_error({child_program(), {"exit", "0"}, dir / "nowhere", {}}), std::errc::no_such_file_or_directory);
  // The layer is still usable after the failures.
  auto child = start_child({"exit", "3"});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  EXPECT_EQ(child->wait_for(orvane_test::kEventLimit).value(), (platform::ExitStatus{3, std::nullopt}));
}

// A signal the program ignores (the web engine ignores several) is not ignored by a core it starts.
TEST(ChildStartTest, AChildStartsWithTheDefaultActionOfEverySignal) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
  auto child = start_child({"sleep"});
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  auto out = child->take_stdout();
  ASSERT_TRUE(wait_for_line(*out, "ready"));
  ASSERT_EQ(::kill(static_cast<pid_t>(child->pid()), SIGUSR1), 0);
  EXPECT_EQ(child->wait_for(orvane_test::kEventLimit).value(), (platform::ExitStatus{std::nullopt, SIGUSR1}));
}

}  // namespace
}  // namespace platform_test
