#pragma once
// CommandError: the error of every command the page can call. The page receives its message text alone.

#include <string>
#include <variant>

#include "core/storage/core_error.h"

namespace vpn_core {

namespace command_errors {
struct Busy {};
struct Shell { std::string text; };
struct AutostartAfterSave { std::string text; };
}  // namespace command_errors

class CommandError {
 public:
  using Variant = std::variant<command_errors::Busy, CoreError, command_errors::Shell, command_errors::AutostartAfterSave>;

  template <typename Kind>
    requires std::is_constructible_v<Variant, Kind&&>
  CommandError(Kind&& kind) : value_(std::forward<Kind>(kind)) {}  // NOLINT: implicit by design

  const Variant& value() const { return value_; }
  std::string message() const;

 private:
  Variant value_;
};

// The command's error reply: the message as a JSON string.
inline Json command_error_to_value(const CommandError& error) { return Json(error.message()); }

}  // namespace vpn_core
