// The platform's side of the entry, for real: waiting on a process id, the refused relaunch, the folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/app_folders.h"
#include "platform/elevation.h"
#include "tests/support/lib/scratch.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using orvane_test::ScopedEnvironment;

// A child of the test's own, outside the process registry, that runs until `end()` and then stays a zombie until
// the destructor reaps it: its id names it, and no other process, for the test's whole length.
class HeldChild {
 public:
  HeldChild() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[1]);
      char byte = 0;
      while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    release_ = ends[1];
    if (pid_ < 0) throw std::runtime_error("fork failed");
  }
  ~HeldChild() {
    end();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  void end() {
    if (release_ >= 0) ::close(std::exchange(release_, -1));
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(WaitForProcessEnd, EndsWhenTheProcessEnds) {
  HeldChild child;
  std::jthread ender([&] { child.end(); });
  EXPECT_EQ(platform::wait_for_process_end(child.pid(), 10min), platform::ProcessWait::Ended);
}

TEST(WaitForProcessEnd, AProcessThatHasEndedButIsNotReapedHasEnded) {
  HeldChild child;
  child.end();
  EXPECT_EQ(platform::wait_for_process_end(child.pid(), 10min), platform::ProcessWait::Ended);
}

TEST(WaitForProcessEnd, GivesUpAtTheLimit) {
  HeldChild child;
  EXPECT_EQ(platform::wait_for_process_end(child.pid(), 100ms), platform::ProcessWait::TimedOut);
}

TEST(WaitForProcessEnd, NoSuchProcessIsNotWaitedFor) {
  // Above the kernel's largest process id no process can exist (an ended one's id may be given to another).
  std::uint32_t pid_max = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  ASSERT_GT(pid_max, 0u);
  EXPECT_EQ(platform::wait_for_process_end(pid_max + 1, 10min), platform::ProcessWait::NotWaited);
  EXPECT_EQ(platform::wait_for_process_end(0, 10min), platform::ProcessWait::NotWaited);
  EXPECT_EQ(platform::wait_for_process_end(4294967295u, 10min), platform::ProcessWait::NotWaited);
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
