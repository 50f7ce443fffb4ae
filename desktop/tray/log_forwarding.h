#pragma once
// Log forwarding: every line of the user-visible log goes to the page as "vpn://log". The forwarder keeps only a
// few lines on their way to the GUI thread at once; while the GUI thread is behind, the forwarder waits and the
// log channel's ring (the newest 1024 lines) absorbs the rest. A forwarder that the ring overtook writes one
// diagnostic warning with the number of lines it lost and goes on with the oldest line still kept, so a core
// that floods its output costs bounded memory and leaves the GUI thread short batches.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/connection/user_log.h"

namespace orvane {

// Hands one "vpn://log" payload (compact JSON) to the GUI thread, emits it there, then calls `delivered` on that
// thread. A delivery that is dropped (the page's bridge has gone) may never call it.
using LogDelivery = std::function<void(std::string payload_json, std::function<void()> delivered)>;

// At most `limit` deliveries outstanding at once.
class DeliveryWindow {
 public:
  explicit DeliveryWindow(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

  // Waits for room; false when a stop was requested first.
  bool reserve(std::stop_token stop);
  void delivered();
  std::size_t outstanding() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any freed_;
  std::size_t outstanding_ = 0;
  const std::size_t limit_;
};

inline constexpr std::size_t kLogLinesInFlight = 64;
inline constexpr std::string_view kLogOverflowWarning = "журнал переполнен, часть строк пропущена";

// Runs until the channel closes or a stop is requested.
void forward_logs(vpn_core::LogReceiver& receiver, const LogDelivery& deliver, std::stop_token stop,
                  std::size_t in_flight = kLogLinesInFlight);

// Subscribes now (lines sent before this call are not forwarded) and forwards on its own thread.
std::unique_ptr<std::jthread> start_log_forwarding(vpn_core::LogChannel& channel, LogDelivery deliver,
                                                   std::size_t in_flight = kLogLinesInFlight);

}  // namespace orvane
