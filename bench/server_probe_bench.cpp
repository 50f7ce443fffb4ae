// 240 latency probes, 12 at a time, of loopback servers that answer the TCP handshake only after a fixed delay.
//
// The kernel answers a handshake itself, so a server cannot simply wait before answering. Each server here is a
// listener whose accept queue is kept full, which makes the kernel ignore an arriving SYN. When a probe looks up
// its server (a stand-in resolver, so no DNS is involved) the server is told, and 100 ms later it makes room in
// its queue. The client sends its SYN again after Linux's initial retransmission timeout of 1 s, and that SYN is
// answered: every probe's handshake takes 1 s, which the probe measures as its latency. With 12 probes at a time,
// 240 servers take ceil(240 / 12) = 20 rounds of 1 s.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/connection/server_probe.h"
#include "tests/support/lib/loopback_address.h"

namespace {

using namespace std::chrono_literals;

constexpr int kServers = 240;
constexpr auto kRoomAfterLookup = 100ms;
constexpr auto kHandshakeDelay = 1s;  // the client's first SYN retransmission

// A listener on 127.0.0.1 with room for one queued connection, taken by a connection of its own.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = orvane_test::loopback_address(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener_, 0) != 0) {
      throw std::runtime_error("listener on 127.0.0.1 failed");
    }
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = orvane_test::loopback_address(port_);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      throw std::runtime_error("filler connection failed");
    }
    // Full once the queue holds more than the backlog allows (Linux reports both for a listener).
    for (int wait = 0; wait < 1000 && !queue_full(); ++wait) std::this_thread::sleep_for(1ms);
    if (!queue_full()) throw std::runtime_error("accept queue did not fill");
  }
  ~FullListener() {
    if (filler_ >= 0) ::close(filler_);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  std::uint16_t port() const { return port_; }

  void make_room() {
    ::close(filler_);
    filler_ = -1;
    pollfd watched{listener_, POLLIN, 0};
    if (::poll(&watched, 1, 0) == 1) {
      const int queued = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (queued >= 0) ::close(queued);
    }
  }

 private:
  bool queue_full() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked > info.tcpi_sacked;
  }

  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// The servers of one run, and the thread that makes room in a server's queue shortly after its lookup.
class SlowServers {
 public:
  SlowServers() {
    for (int i = 0; i < kServers; ++i) servers_.push_back(std::make_unique<FullListener>());
    roomer_ = std::jthread([this](std::stop_token stop) { make_room_when_due(stop); });
  }
  ~SlowServers() {
    roomer_.request_stop();
    due_changed_.notify_all();
  }

  std::vector<vpn_core::ProbeTarget> targets() const {
    std::vector<vpn_core::ProbeTarget> out;
    for (int i = 0; i < kServers; ++i) out.push_back({name(i), vpn_core::Uuid::random_v4(), servers_[i]->port()});
    return out;
  }

  vpn_core::HostResolver resolver() {
    return [this](const std::string& host, std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
      const int index = std::stoi(host.substr(std::string("server-").size()));
      {
        std::lock_guard lock(mutex_);
        due_.push_back({std::chrono::steady_clock::now() + kRoomAfterLookup, index});
      }
      due_changed_.notify_all();
      return std::vector<std::string>{"127.0.0.1"};
    };
  }

 private:
  struct Due {
    std::chrono::steady_clock::time_point at;
    int index;
  };

  static std::string name(int index) { return "server-" + std::to_string(index) + ".bench"; }

  void make_room_when_due(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (due_.empty()) {
        due_changed_.wait_for(lock, 100ms);
        continue;
      }
      const Due next = due_.front();  // lookups come in time order, so the deadlines do too
      if (std::chrono::steady_clock::now() < next.at) {
        due_changed_.wait_until(lock, next.at);
        continue;
      }
      due_.pop_front();
      servers_[static_cast<std::size_t>(next.index)]->make_room();
    }
  }

  std::vector<std::unique_ptr<FullListener>> servers_;
  std::mutex mutex_;
  std::condition_variable due_changed_;
  std::deque<Due> due_;
  std::jthread roomer_;
};

void BM_Probe240SlowServers12AtOnce(benchmark::State& state) {
  double latency_sum = 0;
  std::size_t answered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto servers = std::make_unique<SlowServers>();
    auto targets = servers->targets();
    auto resolver = servers->resolver();
    state.ResumeTiming();

    const auto results = vpn_core::probe_servers(std::move(targets), vpn_core::kProbeTimeLimit, resolver);

    state.PauseTiming();
    for (const auto& result : results) {
      if (!result.latency_ms) continue;
      latency_sum += *result.latency_ms;
      ++answered;
    }
    if (results.size() != kServers) state.SkipWithError("a probe gave no result");
    servers.reset();
    state.ResumeTiming();
  }
  const double rounds = (kServers + vpn_core::kProbesAtOnce - 1) / vpn_core::kProbesAtOnce;
  state.counters["target_s"] = rounds * std::chrono::duration<double>(kHandshakeDelay).count();
  state.counters["answered"] = benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kAvgIterations);
  state.counters["mean_latency_ms"] = answered ? latency_sum / static_cast<double>(answered) : 0;
}
BENCHMARK(BM_Probe240SlowServers12AtOnce)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
