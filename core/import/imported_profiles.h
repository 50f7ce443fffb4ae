#pragma once
// What a reader of a list of servers gives back: the servers it could read, in input order, how many entries it
// had to leave out, and why it left out the first of them.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/core_error.h"
#include "core/storage/profile.h"

namespace vpn_core {

struct ImportedProfiles {
  std::vector<Profile> profiles;
  std::uint64_t skipped = 0;
  // The refusal of the first entry left out; present whenever skipped is above 0.
  std::optional<CoreError> first_refusal;

  // Counts one entry left out for `refusal`.
  void skip(CoreError refusal) {
    if (++skipped == 1) first_refusal.emplace(std::move(refusal));
  }
};

}  // namespace vpn_core
