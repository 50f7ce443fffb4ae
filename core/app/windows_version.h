#pragma once
// The Windows version that subscription panels receive, read once per process from the output of "ver".

#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {

// The first word (split at white space, "[" and "]") made of at least three dot-separated runs of digits:
// "Microsoft Windows [Version 10.0.19045.3803]" gives "10.0.19045.3803".
std::optional<std::string> parse_windows_version(std::string_view ver_output);

// Runs the probe on first use and returns the stored result afterwards.
const std::optional<std::string>& probe_windows_version();

}  // namespace vpn_core
