/*
 * Moves log lines from a channel to the page as events, on a thread of its own, until a stop is
 * requested or the channel closes.
 */
#include "desktop/events/log_forwarding.h"

#include <chrono>

#include "core/base/json.h"
#include "core/base/log.h"

namespace orvane {

void forward_logs(vpn_core::LogReceiver& receiver, const vpn_core::EventSink& emit, const EventBacklog* backlog,
                  std::stop_token stop, std::size_t in_flight) {
  for (;;) {
    // Waiting comes before receiving, so while the page is behind, no further line is taken from
    // the receiver. A null backlog turns this limit off.
    if (backlog != nullptr && !backlog->wait_below(in_flight, stop)) return;
    // The hour is no deadline: a timeout just starts the next round.
    auto line = receiver.recv(std::chrono::hours(1), stop);
    if (!line) {
      switch (line.error().kind) {
        case vpn_core::RecvError::Kind::Lagged:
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
    vpn_core::emit_event(emit, vpn_core::kLogEvent, vpn_core::to_compact_json(vpn_core::log_line_to_json(*line)));
  }
}

std::unique_ptr<std::jthread> start_log_forwarding(vpn_core::LogChannel& channel, vpn_core::EventSink emit,
                                                   std::shared_ptr<const EventBacklog> backlog, std::size_t in_flight) {
  // subscribe runs on the calling thread, before the new thread exists, so the subscription is in
  // place when this function returns. Destroying the jthread requests a stop and joins.
  return std::make_unique<std::jthread>(
      [receiver = channel.subscribe(), emit = std::move(emit), backlog = std::move(backlog),
       in_flight](std::stop_token stop) mutable { forward_logs(receiver, emit, backlog.get(), stop, in_flight); });
}

}  // namespace orvane
