#pragma once
// Gives freed memory back to the system at a quiet moment. The heap keeps the blocks of large answers for the
// next ones (platform/heap_tuning.h), which spares the window's thread their page faults in a burst of calls; but
// what one large call or a burst leaves free would otherwise stay resident for the rest of the run. Once the calls,
// answers and events since the last return add up to kWorthReturning bytes or kWorthReturningCalls of them, and then
// none has come for kQuietBeforeReturn, the free memory goes back (platform::return_free_memory) on a thread of its
// own.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "core/base/clock.h"

namespace orvane {

inline constexpr std::size_t kWorthReturning = 16 * 1024 * 1024;
inline constexpr std::size_t kWorthReturningCalls = 1000;
inline constexpr std::chrono::milliseconds kQuietBeforeReturn = std::chrono::seconds(3);

class HeapReturn {
 public:
  explicit HeapReturn(vpn_core::Clock& clock = vpn_core::steady_clock(), std::function<void()> give_back = {});
  HeapReturn(const HeapReturn&) = delete;
  HeapReturn& operator=(const HeapReturn&) = delete;
  ~HeapReturn();

  // A call, an answer or an event of `bytes` has passed.
  void note(std::size_t bytes);

 private:
  void run(std::stop_token stop);
  bool worth_returning() const { return bytes_ >= kWorthReturning || calls_ >= kWorthReturningCalls; }

  vpn_core::Clock& clock_;
  std::function<void()> give_back_;
  std::mutex mutex_;
  std::condition_variable_any wanted_;
  std::size_t bytes_ = 0;
  std::size_t calls_ = 0;
  vpn_core::Clock::TimePoint last_;
  std::jthread thread_;  // last: started once everything above is there
};

}  // namespace orvane
