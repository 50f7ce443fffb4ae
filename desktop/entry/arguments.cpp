/*
 * Reads the process's flags and builds the parameter text for an elevated copy.
 * relaunch_parameters passes each argument through quote_argument and appends a flag that the new
 * copy can find with has_flag.
 */
#include "desktop/entry/arguments.h"

#include <algorithm>
#include <limits>

namespace orvane {

std::optional<std::uint32_t> wait_pid_argument(std::span<const std::string> arguments) {
  const auto found = std::ranges::find_if(
      arguments, [](const std::string& argument) { return argument.starts_with(wait_pid_prefix); });
  if (found == arguments.end()) return std::nullopt;
  std::string_view digits = std::string_view(*found).substr(wait_pid_prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value never exceeds 42949672959 and cannot overflow 64 bits,
    // however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool has_flag(std::span<const std::string> arguments, std::string_view flag) {
  return std::ranges::any_of(arguments, [flag](const std::string& argument) { return argument == flag; });
}

std::string repeat_backslashes(std::size_t n) { return std::string(n, '\\'); }

std::string quote_argument(std::string_view argument) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
  // Backslashes count only before a double quote (doubled, plus one for the quote) and before the closing quote
  // (doubled); anywhere else they stand for themselves.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      // One backslash before a quote becomes 2 * 1 + 1 = 3, followed by the quote.
      quoted += repeat_backslashes(2 * backslashes + 1);
      quoted += '"';
      backslashes = 0;
    } else {
      quoted += repeat_backslashes(backslashes);
      quoted += c;
      backslashes = 0;
    }
  }
  quoted += repeat_backslashes(2 * backslashes);
  quoted += '"';
  return quoted;
}

std::string relaunch_parameters(std::span<const std::string> arguments) {
  std::string parameters;
  const auto append = [&parameters](std::string_view argument) {
    if (!parameters.empty()) parameters += ' ';
    parameters += quote_argument(argument);
  };
  // Drops the program path; subspan(1) on an empty span would be undefined.
  for (const std::string& argument : arguments.subspan(arguments.empty() ? 0 : 1)) append(argument);
  append(elevated_launch_flag);
  return parameters;
}

}  // namespace orvane
