#include "desktop/window/instance_key.h"

#include "core/connection/core_digest.h"
#include "desktop/identity.h"

namespace orvane {

std::string instance_key(const std::optional<std::filesystem::path>& data_dir) {
  std::string key(package_name);
  if (data_dir) key += "-" + vpn_core::sha256_hex(data_dir->generic_string()).substr(0, 16);
  return key;
}

}  // namespace orvane
