#pragma once
// The command line of the process: the flags it reads and the quoting that hands the arguments on to an elevated
// copy of the program.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view wait_pid_prefix = "--wait-pid=";
inline constexpr std::string_view elevated_launch_flag = "--elevated-launch";
inline constexpr std::string_view autostart_flag = "--autostart";

// The process id of the first argument that begins with "--wait-pid=": decimal, one leading "+" allowed, at most
// 4294967295. Later "--wait-pid=" arguments are never looked at, even when the first one does not parse.
std::optional<std::uint32_t> wait_pid_argument(std::span<const std::string> arguments);

// True when one argument equals the flag exactly.
bool has_flag(std::span<const std::string> arguments, std::string_view flag);

// n backslashes.
std::string repeat_backslashes(std::size_t n);

// One argument quoted so that the Windows command-line parser gives it back unchanged.
std::string quote_argument(std::string_view argument);

// The parameter text of an elevated relaunch: every argument but the program path, then "--elevated-launch",
// each quoted, joined by single spaces.
std::string relaunch_parameters(std::span<const std::string> arguments);

}  // namespace orvane
