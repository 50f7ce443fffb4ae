#include "core/base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/base/latch.h"
#include "tests/support/lib/eventually.h"

namespace vpn_core {
namespace {

using orvane_test::eventually;
using namespace std::chrono_literals;

TEST(WorkerPool, ATaskStartsWhileManyOthersAreStillWaiting) {
  // Declared before the pool, so they outlive the workers that wait on them.
  vpn_core::Latch release(1);
  std::atomic<int> waiting = 0;
  std::atomic<bool> ran = false;
  WorkerPool pool(/*kept_idle=*/2);
  for (int i = 0; i < 40; ++i) {
    pool.post([&] {
      ++waiting;
      release.wait();
    });
  }
  pool.post([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); })) << "the last task waited behind the blocked ones";
  EXPECT_TRUE(eventually([&] { return waiting == 40; })) << "some blocked tasks never started";
  release.count_down();
}

TEST(WorkerPool, IdleWorkersEndDownToTheKeptOnesAndNewOnesStartForLaterWork) {
  vpn_core::Latch release(1);
  vpn_core::Latch started(6);
  vpn_core::Latch done(3);
  WorkerPool pool(/*kept_idle=*/1, /*idle_limit=*/20ms);
  for (int i = 0; i < 6; ++i) {
    pool.post([&] {
      started.count_down();
      release.wait();
    });
  }
  started.wait();
  EXPECT_GE(pool.worker_count(), 6u);
  release.count_down();
  EXPECT_TRUE(eventually([&] { return pool.worker_count() == 1; })) << pool.worker_count() << " workers left";

  for (int i = 0; i < 3; ++i) pool.post([&] { done.count_down(); });
  done.wait();
}

TEST(WorkerPool, GoingAwayWaitsForRunningTasksAndDropsTheirCapturesFirst) {
  std::atomic<bool> finished = false;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  vpn_core::Latch started(1);
  {
    WorkerPool pool;
    pool.post([&, captured = std::move(captured)] {
      started.count_down();
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    started.wait();
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(watch.expired());
}

TEST(WorkerPool, GoingAwayInTheMiddleOfABurstDropsTheTasksNotStartedAndJoinsTheRest) {
  std::atomic<int> ran = 0;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  {
    WorkerPool pool(/*kept_idle=*/0, /*idle_limit=*/1ms);
    for (int i = 0; i < 200; ++i) {
      pool.post([&ran, captured] {
        ++ran;
        std::this_thread::sleep_for(1ms);
      });
    }
    captured.reset();
  }
  EXPECT_TRUE(watch.expired()) << "a task that never ran kept its captures";
}

}  // namespace
}  // namespace vpn_core
