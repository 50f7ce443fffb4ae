#pragma once
// Waiting for a line of the user-visible log, as a core's access lines name the outbound each request took.

#include <string>
#include <string_view>

#include "core/connection/user_log.h"

namespace orvane_test {

// Reads lines into `seen` until one holds the text; false when the channel closed or kEventLimit passed.
bool wait_for_log_line(vpn_core::LogReceiver& log, std::string_view text, std::string& seen);

}  // namespace orvane_test
