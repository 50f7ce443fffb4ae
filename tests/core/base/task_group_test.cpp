#include "core/base/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/lib/eventually.h"

namespace vpn_core {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, TasksRunAtTheSameTimeAndTheGroupWaitsForThemToSeeTheStop) {
  std::atomic<int> started = 0;
  std::atomic<int> stopped = 0;
  {
    TaskGroup group;
    for (int i = 0; i < 3; ++i) {
      group.spawn([&](std::stop_token stop) {
        started += 1;
        if (!orvane_test::eventually([&] { return stop.stop_requested(); })) return;  // no stop: `stopped` tells
        std::this_thread::sleep_for(50ms);  // work after the stop that the owner must still wait for
        stopped += 1;
      });
    }
    ASSERT_TRUE(orvane_test::eventually([&] { return started == 3; })) << started << " of 3 tasks started";
    EXPECT_EQ(group.running(), 3u);
  }
  // A task that saw no stop would have given up on its own, minutes later, without counting itself.
  EXPECT_EQ(stopped, 3) << "every task saw the stop request and the group waited for its end";
}

TEST(TaskGroupTest, AFinishedTaskLeavesTheGroup) {
  TaskGroup group;
  std::atomic<bool> done = false;
  group.spawn([&](std::stop_token) { done = true; });
  ASSERT_TRUE(orvane_test::eventually([&] { return group.running() == 0; })) << "the finished task is still counted";
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace vpn_core
