#pragma once
// How a bounded wait on one of the channels or the gate ended, when it did not deliver what it waited for.

#include <string_view>

namespace vpn_core {

enum class WaitEnd {
  TimedOut,  // the time limit passed
  Stopped,   // the waiter's stop token was triggered
  Closed,    // the sending side is gone; nothing more will arrive
};

constexpr std::string_view wait_end_name(WaitEnd end) {
  switch (end) {
    case WaitEnd::TimedOut:
      return "timed out";
    case WaitEnd::Stopped:
      return "stopped";
    case WaitEnd::Closed:
      return "closed";
  }
  return "unknown";
}

}  // namespace vpn_core
