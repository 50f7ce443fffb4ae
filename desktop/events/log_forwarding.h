#pragma once
// Log forwarding: every line of the user-visible log goes to the page as "vpn://log". Before it takes the next
// line the forwarder waits until only a few events are on their way to the GUI thread; while the GUI thread is
// behind, the log channel's ring (the newest 1024 lines) absorbs the rest. A forwarder that the ring overtook
// writes one diagnostic warning with the number of lines it lost (nothing goes to the page for them) and goes on
// with the oldest line still kept, so a core that floods its output costs bounded memory and leaves the GUI thread
// short batches.

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string_view>
#include <thread>

#include "core/app/events.h"
#include "core/connection/user_log.h"
#include "desktop/page/bridge/event_backlog.h"

namespace orvane {

inline constexpr std::size_t kLogLinesInFlight = 64;
inline constexpr std::string_view kLogOverflowWarning = "журнал переполнен, часть строк пропущена";

// Runs until the channel closes or a stop is requested. Without a backlog it never waits for the GUI thread.
void forward_logs(vpn_core::LogReceiver& receiver, const vpn_core::EventSink& emit, const EventBacklog* backlog,
                  std::stop_token stop, std::size_t in_flight = kLogLinesInFlight);

// Subscribes now (lines sent before this call are not forwarded) and forwards on its own thread.
std::unique_ptr<std::jthread> start_log_forwarding(vpn_core::LogChannel& channel, vpn_core::EventSink emit,
                                                   std::shared_ptr<const EventBacklog> backlog,
                                                   std::size_t in_flight = kLogLinesInFlight);

}  // namespace orvane
