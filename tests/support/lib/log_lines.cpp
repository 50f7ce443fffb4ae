/*
 * Lines are gathered from the log channel under one deadline for the whole wait, not one for each
 * line.
 */
#include "tests/support/lib/log_lines.h"

#include <chrono>

#include "tests/support/lib/eventually.h"

namespace orvane_test {

bool wait_for_log_line(vpn_core::LogReceiver& log, std::string_view text, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
  // Text from earlier calls counts too: if it is already in seen, nothing is read.
  while (seen.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    auto line = log.recv(left);
    if (line) {
      seen += line->text + "\n";
    } else if (line.error().kind == vpn_core::RecvError::Kind::Closed) {
      return false;
    }
  }
  return true;
}

}  // namespace orvane_test
