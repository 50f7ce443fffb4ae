// The platform's side of the entry, for real: waiting on a process id, the refused relaunch, the folders.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/app_folders.h"
#include "platform/elevation.h"
#include "platform/process.h"
#include "tests/support/lib/scratch.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using orvane_test::ScopedEnvironment;

TEST(WaitForProcessEnd, EndsWhenTheProcessEnds) {
  auto child = platform::ChildProcess::spawn({"/bin/sleep", {"0.3"}, "/", {}});
  ASSERT_TRUE(child) << child.error().message();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::wait_for_process_end(child->pid(), 30s), platform::ProcessWait::Ended);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(WaitForProcessEnd, GivesUpAtTheLimit) {
  auto child = platform::ChildProcess::spawn({"/bin/sleep", {"30"}, "/", {}});
  ASSERT_TRUE(child);
  EXPECT_EQ(platform::wait_for_process_end(child->pid(), 100ms), platform::ProcessWait::TimedOut);
}

TEST(WaitForProcessEnd, AGoneProcessIsNotWaitedFor) {
  std::uint32_t pid = 0;
  {
    auto child = platform::ChildProcess::spawn({"/bin/true", {}, "/", {}});
    ASSERT_TRUE(child);
    pid = child->pid();
    ASSERT_TRUE(child->wait_for(10s).value().has_value());
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::wait_for_process_end(pid, 30s), platform::ProcessWait::NotWaited);
  EXPECT_EQ(platform::wait_for_process_end(0, 30s), platform::ProcessWait::NotWaited);
  EXPECT_EQ(platform::wait_for_process_end(4294967295u, 30s), platform::ProcessWait::NotWaited);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(LaunchElevated, IsRefusedOnPosix) {
  const auto launched = platform::launch_elevated({"/bin/true", "--elevated-launch", "/"});
  ASSERT_FALSE(launched);
  EXPECT_FALSE(launched.error().declined_by_user);
  EXPECT_NE(launched.error().code, 0u);
}

TEST(UserAppDataDir, FollowsTheXdgRules) {
  ScopedEnvironment home("HOME", "/home/someone");
  {
    ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(platform::user_app_data_dir(), "/srv/data");
  }
  {
    ScopedEnvironment relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(platform::user_app_data_dir(), "/home/someone/.local/share");
  }
  {
    ScopedEnvironment unset("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(platform::user_app_data_dir(), "/home/someone/.local/share");
    ScopedEnvironment no_home("HOME", std::nullopt);
    EXPECT_EQ(platform::user_app_data_dir(), std::nullopt);
  }
}

TEST(CurrentExecutable, IsThisTestProgram) {
  const auto executable = platform::current_executable();
  ASSERT_TRUE(executable);
  EXPECT_EQ(executable->filename(), "test_desktop_entry");
}

}  // namespace
}  // namespace orvane
