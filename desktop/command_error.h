#pragma once
// CommandError: the error of a command body. The page receives only its message text, as a JSON string.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace orvane {

namespace command_errors {
// The busy gate was held by a connection attempt or an update installation.
struct Busy {};
// A failure of one of the shell's own operations, with its text.
struct Shell {
  std::string text;
};
// The settings were written, but the autostart entry did not follow them; the autostart failure's text.
struct AutostartAfterSave {
  std::string text;
};
}  // namespace command_errors

class CommandError {
 public:
  using Variant = std::variant<command_errors::Busy, vpn_core::CoreError, command_errors::Shell,
                               command_errors::AutostartAfterSave>;

  template <typename Kind>
  requires std::is_constructible_v<Variant, Kind&&> CommandError(Kind&& kind)
      : value_(std::forward<Kind>(kind)) {}  // NOLINT: implicit by design

  const Variant& value() const { return value_; }
  std::string message() const;

 private:
  Variant value_;
};

// The wire form of a failure: the message as a JSON string.
inline vpn_core::Json command_error_to_value(const CommandError& error) { return vpn_core::Json(error.message()); }

}  // namespace orvane
