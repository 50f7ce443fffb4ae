/*
 * Moves log lines from the channel's receiver to the page with a bounded number under way. For
 * each line forward_logs reserves a slot in a DeliveryWindow, and the delivery's callback gives
 * the slot back, possibly from another thread. When the slots are used up the loop stops receiving
 * until one is returned.
 */
#include "desktop/tray/log_forwarding.h"

#include <chrono>

#include "core/base/json.h"
#include "core/base/log.h"

namespace orvane {

bool DeliveryWindow::reserve(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The wait returns the predicate's value, so a stop gives false only while the window is full.
  // With a limit of 64, the 65th reservation waits until a delivery ends.
  if (!freed_.wait(lock, stop, [&] { return outstanding_ < limit_; })) return false;
  ++outstanding_;
  return true;
}

void DeliveryWindow::delivered() {
  {
    std::lock_guard lock(mutex_);
    // A surplus call leaves the count at zero instead of wrapping the unsigned value.
    if (outstanding_ > 0) --outstanding_;
  }
  freed_.notify_all();
}

std::size_t DeliveryWindow::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

void forward_logs(vpn_core::LogReceiver& receiver, const LogDelivery& deliver, std::stop_token stop,
                  std::size_t in_flight) {
  // Shared with the deliveries, which may run after this function has returned.
  const auto window = std::make_shared<DeliveryWindow>(in_flight);
  for (;;) {
    auto line = receiver.recv(std::chrono::hours(1), stop);
    if (!line) {
      switch (line.error().kind) {
        case vpn_core::RecvError::Kind::Lagged:
          // Only the loss is reported here; the next recv goes on with the lines still kept.
          vpn_core::log::target("orvane_lib")->warn("{} skipped={}", kLogOverflowWarning, line.error().missed);
          continue;
        case vpn_core::RecvError::Kind::TimedOut:
        case vpn_core::RecvError::Kind::Empty:
          continue;
        case vpn_core::RecvError::Kind::Stopped:
        case vpn_core::RecvError::Kind::Closed:
          return;
      }
    }
    // A stop at this point drops the line already received.
    if (!window->reserve(stop)) return;
    try {
      deliver(vpn_core::to_compact_json(vpn_core::log_line_to_json(*line)), [window] { window->delivered(); });
    } catch (const std::exception&) {
      // Returns the slot, or repeated failures would fill the window and block the loop.
      window->delivered();  // a failed send is ignored
    }
  }
}

std::unique_ptr<std::jthread> start_log_forwarding(vpn_core::LogChannel& channel, LogDelivery deliver,
                                                   std::size_t in_flight) {
  // The init capture subscribes on the calling thread before the new thread exists, so lines sent
  // while it starts are not missed.
  return std::make_unique<std::jthread>(
      [receiver = channel.subscribe(), deliver = std::move(deliver), in_flight](std::stop_token stop) mutable {
        forward_logs(receiver, deliver, stop, in_flight);
      });
}

}  // namespace orvane
