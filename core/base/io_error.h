#pragma once
// An I/O failure as the user sees it: the system's description and, for operating-system errors, the code.

#include <optional>
#include <string>
#include <system_error>

namespace vpn_core {

struct IoError {
  std::string description;
  std::optional<int> os_code;

  // An operating-system error: "Permission denied (os error 13)".
  static IoError from_error_code(const std::error_code& code);
  // An error made by the program itself, shown by its description alone.
  static IoError custom(std::string description);
  // The errno of the calling thread.
  static IoError last_os_error();

  std::string text() const;
};

}  // namespace vpn_core
