#pragma once
// What a reader of a list of servers gives back: the servers it could read, in input order, and how many
// entries it had to leave out.

#include <cstdint>
#include <vector>

#include "core/storage/profile.h"

namespace vpn_core {

struct ImportedProfiles {
  std::vector<Profile> profiles;
  std::uint64_t skipped = 0;
};

}  // namespace vpn_core
