#include "platform/system_info.h"

#include <unistd.h>

namespace platform {

bool is_elevated() { return geteuid() == 0; }

// There is no Windows version to report on posix systems.
std::optional<std::string> windows_ver_output() { return std::nullopt; }

}  // namespace platform
