#include "core/base/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vpn_core {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, TasksRunAtTheSameTimeAndTheGroupWaitsForThemToSeeTheStop) {
  std::atomic<int> started = 0;
  std::atomic<int> stopped = 0;
  const auto begun = std::chrono::steady_clock::now();
  {
    TaskGroup group;
    for (int i = 0; i < 3; ++i) {
      group.spawn([&](std::stop_token stop) {
        started += 1;
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);  // work after the stop that the owner must still wait for
        stopped += 1;
      });
    }
    while (started < 3) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(group.running(), 3u);
  }
  EXPECT_EQ(stopped, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
}

TEST(TaskGroupTest, AFinishedTaskLeavesTheGroup) {
  TaskGroup group;
  std::atomic<bool> done = false;
  group.spawn([&](std::stop_token) { done = true; });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (group.running() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(group.running(), 0u);
}

}  // namespace
}  // namespace vpn_core
