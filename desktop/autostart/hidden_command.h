#pragma once
// Running the system's own programs ("reg", "schtasks") for their exit code alone.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Runs a system program with the arguments and tells whether it ended with exit code 0. The autostart code calls
// the system through one of these, so tests can record the calls instead.
using CommandRunner = std::function<bool(std::string_view program, const std::vector<std::string>& arguments)>;

inline constexpr std::chrono::milliseconds kSystemCommandLimit = std::chrono::minutes(2);

// Starts the system program of that name (looked up in the system's folders alone) from an argument vector,
// without a window, reads and drops its output, and waits up to `limit` for it to end. True when it ended with
// exit code 0; false when it could not start, ended otherwise, or was still running at the limit (it is then
// killed).
bool run_hidden_command(std::string_view program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit = kSystemCommandLimit);

}  // namespace orvane
