#pragma once
// Waiting for something another thread or process makes true, with a deadline, so that a test that waits in vain
// fails with its own message instead of hanging until the ctest timeout:
//
//   ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; })) << "the refresh never reached the gate";

#include <chrono>
#include <thread>

namespace orvane_test {

// A generous bound for something that should happen at once, even on a loaded machine under sanitizers.
inline constexpr std::chrono::milliseconds kEventLimit{20'000};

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
