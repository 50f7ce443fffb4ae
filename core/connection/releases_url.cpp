/*
 * Reads the environment anew on each call and returns an owned copy of the chosen address.
 */
#include "core/connection/releases_url.h"

#include <cstdlib>

namespace vpn_core {

std::string configured_releases_url() {
  const char* value = std::getenv(std::string(kReleasesUrlVariable).c_str());
  if (value == nullptr || *value == '\0') return std::string(kDefaultReleasesUrl);
  return value;
}

}  // namespace vpn_core
