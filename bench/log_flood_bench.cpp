// A core that floods its output: 100,000 lines a second for three seconds into the user-visible log, with the log
// forwarder carrying them through an event sink to a stand-in GUI thread. The GUI thread works like Qt's: each turn
// it runs every event posted so far, then goes back to its loop. Reported: how far the resident set grew above its
// size before the flood (sampled every 5 ms), the longest turn of the GUI thread (its longest stall), and what
// reached it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/connection/user_log.h"
#include "desktop/events/log_forwarding.h"

namespace {

using Clock = std::chrono::steady_clock;

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

class StandInGuiThread {
 public:
  StandInGuiThread() : thread_([this](std::stop_token stop) { run(stop); }) {}

  // As the shell's sink: counted in the backlog when queued, given back once run on the GUI thread.
  vpn_core::EventSink sink() {
    return [this](std::string_view, std::string_view payload) {
      backlog->queued();
      {
        std::lock_guard lock(mutex_);
        posted_.push_back([this, payload = std::string(payload)] {
          // What the bridge does with a line: a text copy for the signal.
          std::string copy = payload;
          bytes_ += copy.size();
          ++lines_;
          backlog->done();
        });
      }
      wake_.notify_one();
    };
  }

  std::shared_ptr<orvane::EventBacklog> backlog = std::make_shared<orvane::EventBacklog>();

  double longest_turn_ms() const { return longest_turn_.load() / 1e6; }
  std::uint64_t lines() const { return lines_.load(); }

  void stop() { thread_ = {}; }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !posted_.empty(); });
      std::deque<std::function<void()>> turn;
      turn.swap(posted_);
      lock.unlock();
      const auto start = Clock::now();
      for (auto& work : turn) work();
      const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      longest_turn_.store(std::max<std::int64_t>(longest_turn_.load(), took));
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  std::atomic<std::int64_t> longest_turn_{0};
  std::atomic<std::uint64_t> lines_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::jthread thread_;
};

void BM_LogFloodToTheGuiThread(benchmark::State& state) {
  constexpr int lines_per_second = 100'000;
  constexpr int seconds = 3;
  for (auto _ : state) {
    vpn_core::LogChannel channel = vpn_core::make_log_channel();
    StandInGuiThread gui;
    auto forwarder = orvane::start_log_forwarding(channel, gui.sink(), gui.backlog);
    const long before = resident_kib();
    std::atomic<long> peak{before};
    std::atomic<bool> flooding{true};
    std::jthread sampler([&] {
      while (flooding.load()) {
        peak.store(std::max(peak.load(), resident_kib()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });

    // The core's reader: cleaned lines at a steady 100 per millisecond.
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    for (int ms = 0; ms < seconds * 1000; ++ms) {
      for (int i = 0; i < lines_per_second / 1000; ++i, ++sent) {
        vpn_core::push_app_log_owned(channel, vpn_core::LogLevel::Info,
                                     "2025/01/02 10:00:00.123456 [Info] [1234567] proxy/vless/outbound: tunneling "
                                     "request to tcp:www.example.org:443 line " +
                                         std::to_string(sent));
      }
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
    }
    flooding.store(false);
    sampler.join();
    forwarder.reset();
    gui.stop();

    state.counters["rss_growth_mib"] = static_cast<double>(peak.load() - before) / 1024.0;
    state.counters["longest_gui_turn_ms"] = gui.longest_turn_ms();
    state.counters["lines_sent"] = static_cast<double>(sent);
    state.counters["lines_shown"] = static_cast<double>(gui.lines());
  }
}
BENCHMARK(BM_LogFloodToTheGuiThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
