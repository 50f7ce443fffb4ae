#include "desktop/window/instance_key.h"

#include <vector>

#include "core/connection/core_digest.h"
#include "desktop/identity.h"

namespace orvane {

std::string instance_key(const std::optional<std::filesystem::path>& data_dir) {
  std::string key(package_name);
  if (data_dir) key += "-" + vpn_core::sha256_hex(data_dir->generic_string()).substr(0, 16);
  return key;
}

InstanceAddress instance_address(const std::filesystem::path& data_dir, const platform::LocalSocketPlaces& places) {
  const std::string key = instance_key(data_dir);
  InstanceAddress address{data_dir / (std::string(package_name) + ".lock"), key};
  if (!places.path_limit) return address;
  // A data folder deep enough to overflow a socket address falls back to the shorter places, which every start
  // for that folder works out the same way.
  std::vector<std::filesystem::path> candidates{data_dir / (std::string(package_name) + ".sock")};
  if (places.runtime_dir) candidates.push_back(*places.runtime_dir / (key + ".sock"));
  candidates.push_back(std::filesystem::path("/tmp") / (key + ".sock"));
  for (const auto& candidate : candidates) {
    if (candidate.native().size() <= *places.path_limit) {
      address.socket_name = candidate.string();
      break;
    }
  }
  return address;
}

}  // namespace orvane
