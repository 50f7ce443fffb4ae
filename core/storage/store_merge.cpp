// Merging a subscription's fresh download into the store.

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/base/text.h"
#include "core/storage/store.h"

namespace vpn_core {
namespace {

struct UuidHash {
  std::size_t operator()(const Uuid& id) const {
    std::size_t hash = 0;
    for (const std::uint8_t byte : id.bytes()) hash = hash * 131 + byte;
    return hash;
  }
};

using UuidSet = std::unordered_set<Uuid, UuidHash>;

// Hands out the ids of the old profiles to fresh ones of the same identity: for each identity the old profiles
// in list order, the first whose id is not taken yet. Taken ids stay taken, so a cursor per identity suffices.
class IdInheritance {
 public:
  explicit IdInheritance(const std::vector<const Profile*>& old_profiles) : old_(old_profiles) {
    for (std::size_t i = 0; i < old_.size(); ++i) by_identity_[profile_identity(*old_[i])].positions.push_back(i);
  }

  std::optional<Uuid> take(const Profile& fresh) {
    const auto it = by_identity_.find(profile_identity(fresh));
    if (it == by_identity_.end()) return std::nullopt;
    Candidates& candidates = it->second;
    while (candidates.next < candidates.positions.size()) {
      const Uuid& id = old_[candidates.positions[candidates.next++]]->id;
      if (taken_.insert(id).second) return id;
    }
    return std::nullopt;
  }

 private:
  struct Candidates {
    std::vector<std::size_t> positions;
    std::size_t next = 0;
  };
  const std::vector<const Profile*>& old_;
  std::unordered_map<std::string, Candidates> by_identity_;
  UuidSet taken_;
};

// When the selected server did not come back under its identity, the selection follows a new profile at the same
// address and port (a server that was renamed or changed its settings).
void carry_selection(const StoreFile& data, const std::vector<const Profile*>& old_profiles, const UuidSet& old_ids,
                     std::vector<Profile>& fresh) {
  if (!data.selected || !old_ids.contains(*data.selected)) return;
  const Uuid& selected = *data.selected;
  if (std::ranges::any_of(fresh, [&selected](const Profile& p) { return p.id == selected; })) return;
  const Profile& former =
      **std::ranges::find_if(old_profiles, [&selected](const Profile* p) { return p->id == selected; });
  const auto successor = std::ranges::find_if(fresh, [&](const Profile& p) {
    return !old_ids.contains(p.id) && p.port == former.port && equals_ignoring_ascii_case(p.address, former.address);
  });
  if (successor != fresh.end()) successor->id = selected;
}

}  // namespace

std::string profile_identity(const Profile& profile) {
  return fmt::format("{}|{}|{}|{}", protocol_kind(profile.protocol), ascii_lower(profile.address), profile.port,
                     profile.name);
}

Result<void> replace_subscription_profiles(Store& store, Subscription subscription, std::vector<Profile> fresh) {
  StoreFile& data = store.data();
  const Uuid subscription_id = subscription.id;
  const auto belongs = [&subscription_id](const Profile& p) { return p.subscription_id == subscription_id; };

  std::vector<const Profile*> old_profiles;
  UuidSet old_ids;
  for (const Profile& profile : data.profiles) {
    if (!belongs(profile)) continue;
    old_profiles.push_back(&profile);
    old_ids.insert(profile.id);
  }

  IdInheritance inheritance(old_profiles);
  for (Profile& profile : fresh) {
    profile.subscription_id = subscription_id;
    if (old_profiles.empty()) continue;
    if (auto inherited = inheritance.take(profile)) profile.id = *inherited;
  }
  carry_selection(data, old_profiles, old_ids, fresh);

  // The fresh profiles take the place of the first old one, or go to the end.
  old_profiles.clear();  // they are moved now
  store.replace_profiles_if(belongs, std::move(fresh));

  if (Subscription* stored = find_subscription(data, subscription_id)) {
    *stored = std::move(subscription);
  } else {
    data.subscriptions.push_back(std::move(subscription));
  }
  repair_selection(data);
  return save_store(store);
}

}  // namespace vpn_core
