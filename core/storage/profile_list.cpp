#include "core/storage/profile_list.h"

namespace vpn_core {

std::vector<Profile>& ProfileList::edit() {
  // One holder means no other list can take a share meanwhile: only a copy of this very list could.
  if (!shared_) {
    shared_ = std::make_shared<std::vector<Profile>>();
  } else if (shared_.use_count() > 1) {
    shared_ = std::make_shared<std::vector<Profile>>(*shared_);
  }
  return *shared_;
}

const std::vector<Profile>& ProfileList::no_profiles() {
  static const std::vector<Profile> none;
  return none;
}

}  // namespace vpn_core
