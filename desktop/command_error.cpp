/*
 * Gives each alternative of CommandError its text.
 */
#include "desktop/command_error.h"

#include <fmt/format.h>

#include "desktop/command_texts.h"

namespace orvane {

std::string CommandError::message() const {
  // An alternative added to CommandError::Variant needs an overload here too, unless it converts
  // to one of these parameter types; otherwise std::visit does not compile.
  struct Visitor {
    std::string operator()(const command_errors::Busy&) const { return std::string(kBusyText); }
    std::string operator()(const vpn_core::CoreError& error) const { return error.message(); }
    std::string operator()(const command_errors::Shell& error) const {
      return fmt::format(kShellErrorText, error.text);
    }
    std::string operator()(const command_errors::AutostartAfterSave& error) const {
      return fmt::format(kAutostartAfterSaveText, error.text);
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace orvane
