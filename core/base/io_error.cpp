#include "core/base/io_error.h"

#include <cerrno>

namespace vpn_core {

IoError IoError::from_error_code(const std::error_code& code) { return IoError{code.message(), code.value()}; }

IoError IoError::custom(std::string description) { return IoError{std::move(description), std::nullopt}; }

IoError IoError::last_os_error() { return from_error_code(std::error_code(errno, std::system_category())); }

std::string IoError::text() const {
  if (!os_code) return description;
  return description + " (os error " + std::to_string(*os_code) + ")";
}

}  // namespace vpn_core
