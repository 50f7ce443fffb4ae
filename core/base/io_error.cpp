#include "core/base/io_error.h"

#include <cerrno>

namespace vpn_core {

IoError IoError::from_error_code(const std::error_code& code) { return IoError{code.message(), code.value()}; }

IoError IoError::custom(std::string description) { return IoError{std::move(description), std::nullopt}; }

// errno is the C library's number, which on Windows the system category would read as a Windows error code.
IoError IoError::last_os_error() { return from_error_code(std::error_code(errno, std::generic_category())); }

std::string IoError::text() const {
  if (!os_code) return description;
  return description + " (os error " + std::to_string(*os_code) + ")";
}

}  // namespace vpn_core
