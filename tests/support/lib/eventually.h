#pragma once
// Waiting for something another thread or process makes true, with a deadline, so that a test that waits in vain
// fails with its own message instead of hanging until the ctest timeout:
//
//   ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; })) << "the refresh never reached the gate";

#include <chrono>
#include <thread>

namespace orvane_test {

// A bound for a wait that has gone wrong, never reached by something that happens at once, however loaded the
// machine and slow the sanitizer build: minutes, so that only a hang meets it.
inline constexpr std::chrono::milliseconds kEventLimit{std::chrono::minutes(3)};

// Polls the condition every millisecond until it holds (true) or the limit passes (false).
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = kEventLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orvane_test
