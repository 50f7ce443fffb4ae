#include "desktop/page/bridge/heap_return.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/lib/eventually.h"

namespace orvane {
namespace {

using orvane_test::eventually;
using namespace std::chrono_literals;

struct Returns {
  vpn_core::ManualClock clock;
  std::atomic<int> count = 0;
  HeapReturn heap{clock, [this] { ++count; }};
};

// Time stands still unless the test moves it, so a sleeper that has not reached its deadline cannot have returned
// anything yet.
TEST(HeapReturn, ALargeCallIsGivenBackOnceTheCallsHaveBeenQuietForAWhile) {
  Returns r;
  r.heap.note(kWorthReturning);
  ASSERT_TRUE(r.clock.wait_for_sleeps_begun(1, orvane_test::kEventLimit));
  r.clock.advance(kQuietBeforeReturn - 1ms);
  EXPECT_EQ(r.clock.next_deadline(), r.clock.now() + 1ms);
  EXPECT_EQ(r.count, 0);
  r.clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return r.count == 1; }));

  // The next round starts from nothing: a small call is not worth a return.
  r.heap.note(kWorthReturning / 2);
  r.clock.advance(kQuietBeforeReturn * 10);
  EXPECT_EQ(r.clock.sleeps_begun(), 1u);
  r.heap.note(kWorthReturning / 2);
  ASSERT_TRUE(r.clock.wait_for_sleeps_begun(2, orvane_test::kEventLimit));
  r.clock.advance(kQuietBeforeReturn);
  ASSERT_TRUE(eventually([&] { return r.count == 2; }));
}

TEST(HeapReturn, ABurstIsGivenBackOnlyAfterItsLastCall) {
  Returns r;
  for (std::size_t i = 0; i < kWorthReturningCalls; ++i) r.heap.note(100);
  ASSERT_TRUE(r.clock.wait_for_sleeps_begun(1, orvane_test::kEventLimit));
  // Calls go on: each one moves the quiet moment further.
  r.clock.advance(kQuietBeforeReturn / 2);
  r.heap.note(100);
  r.clock.advance(kQuietBeforeReturn / 2);
  ASSERT_TRUE(r.clock.wait_for_sleeps_begun(2, orvane_test::kEventLimit));
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.clock.next_deadline(), r.clock.now() + kQuietBeforeReturn / 2);
  r.clock.advance(kQuietBeforeReturn / 2);
  ASSERT_TRUE(eventually([&] { return r.count == 1; }));
}

}  // namespace
}  // namespace orvane
