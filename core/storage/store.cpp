/*
 * Keeps profiles, subscriptions and the selection in memory and writes them to one file, so that
 * memory returns to the last saved state when a write fails. An operation changes the data,
 * repairs the selection if a profile may have gone, and calls save_store, which either accepts the
 * changes or takes them back. The small parts are restored from a copy in saved_, the profile list
 * by replaying profile_changes_ backwards. Changes to the profile list must therefore go through
 * the Store's own methods, or a failed save cannot undo them.
 */
#include "core/storage/store.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/base/result.h"
#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"
#include "core/storage/record_text.h"
#include "core/storage/set_aside.h"
#include "platform/heap_tuning.h"

namespace vpn_core {
namespace {

// The pointer leads into the list and is good only until the list changes. With duplicate ids the
// first entry wins.
const Profile* first_with_id(const ProfileList& profiles, const Uuid& id) {
  const auto it = std::ranges::find(profiles, id, &Profile::id);
  return it == profiles.end() ? nullptr : &*it;
}

bool is_usable(const Profile& profile) { return !is_placeholder(profile); }

}  // namespace

// The version and a repaired selection are set before remember_saved, so they count as the saved
// state: a later failed save returns to them, not to the values passed in. Nothing is written to
// disk here.
Store::Store(std::filesystem::path path, StoreFile data) : path_(std::move(path)), data_(std::move(data)) {
  data_.version = kStoreFileVersion;
  repair_selection(data_);
  remember_saved();
}

// The profiles are not copied; emptying the change log makes the current list the point that
// undo_profile_changes returns to.
void Store::remember_saved() {
  saved_.version = data_.version;
  saved_.subscriptions = data_.subscriptions;
  saved_.selected = data_.selected;
  saved_.auto_select = data_.auto_select;
  profile_changes_.clear();
}

void Store::append_profile(Profile profile) {
  std::vector<Profile>& list = data_.profiles.edit();
  // Consecutive appends share one log entry. In a list of 5 the first append logs one insertion at
  // 5; at the next one 5 + 1 equals the size 6, so its count just becomes 2.
  const bool extends_last = !profile_changes_.empty() && profile_changes_.back().removed.empty() &&
                            profile_changes_.back().inserted_at + profile_changes_.back().inserted == list.size();
  if (extends_last) {
    ++profile_changes_.back().inserted;
  } else {
    profile_changes_.push_back({{}, list.size(), 1});
  }
  reserve_profiles(list, list.size() + 1);
  list.push_back(std::move(profile));
}

void Store::append_profiles(std::vector<Profile> profiles) {
  if (profiles.empty()) return;
  const std::size_t at = data_.profiles.size();
  // Both numbers are taken before the profiles are moved out, because the log entry below needs
  // them afterwards.
  const std::size_t inserted = profiles.size();
  if (at == 0) {
    data_.profiles = ProfileList(std::move(profiles));
  } else {
    std::vector<Profile>& list = data_.profiles.edit();
    reserve_profiles(list, at + inserted);
    list.insert(list.end(), std::make_move_iterator(profiles.begin()), std::make_move_iterator(profiles.end()));
  }
  profile_changes_.push_back({{}, at, inserted});
}

// Takes the matching profiles out, keeps the order of the rest and returns each one with its index
// in the list as it was before the call, in ascending order, which the undo relies on. For A B C D
// with B and D picked it returns 1:B and 3:D, moves C to slot 1 and cuts the list after it. When
// nothing matches it returns before edit() is called.
std::vector<std::pair<std::size_t, Profile>> Store::take_out_profiles(
    const std::function<bool(const Profile&)>& picked) {
  std::vector<std::pair<std::size_t, Profile>> removed;
  const auto first = std::ranges::find_if(data_.profiles, picked);
  if (first == data_.profiles.end()) return removed;
  std::size_t kept = static_cast<std::size_t>(first - data_.profiles.begin());
  std::vector<Profile>& list = data_.profiles.edit();
  for (std::size_t i = kept; i < list.size(); ++i) {
    if (picked(list[i])) {
      removed.emplace_back(i, std::move(list[i]));
    } else {
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  return removed;
}

void Store::remove_profiles_if(const std::function<bool(const Profile&)>& picked) {
  auto removed = take_out_profiles(picked);
  if (!removed.empty()) profile_changes_.push_back({std::move(removed), 0, 0});
}

// Puts the fresh profiles where the first removed one stood, or at the end when none matched. With
// B and D of A B C D replaced by X and Y the list becomes A X Y C. The predicate runs before the
// insertion, so fresh profiles that match it stay.
void Store::replace_profiles_if(const std::function<bool(const Profile&)>& picked, std::vector<Profile> fresh) {
  auto removed = take_out_profiles(picked);
  // Nothing before the first one taken out moved, so its place is the same in the shortened list.
  const std::size_t at = removed.empty() ? data_.profiles.size() : removed.front().first;
  const std::size_t inserted = fresh.size();
  std::vector<Profile>& list = data_.profiles.edit();
  reserve_profiles(list, list.size() + inserted);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(fresh.begin()),
              std::make_move_iterator(fresh.end()));
  profile_changes_.push_back({std::move(removed), at, inserted});
}

void Store::undo_profile_changes() {
  if (profile_changes_.empty()) return;
  std::vector<Profile>& list = data_.profiles.edit();
  // Newest change first, because the positions in an entry fit the list only as it stood right
  // after that change. For A X Y C, two profiles are erased at 1, leaving A C, and then B and D go
  // back to 1 and 3.
  for (auto change = profile_changes_.rbegin(); change != profile_changes_.rend(); ++change) {
    const auto from = list.begin() + static_cast<std::ptrdiff_t>(change->inserted_at);
    list.erase(from, from + static_cast<std::ptrdiff_t>(change->inserted));
    if (change->removed.empty()) continue;
    std::vector<Profile> restored;
    restored.reserve(list.size() + change->removed.size());
    auto kept = std::make_move_iterator(list.begin());
    // Kept profiles fill the new list up to the recorded index, then the removed one takes its
    // place. Rising positions make a single pass enough.
    for (auto& [position, profile] : change->removed) {
      while (restored.size() < position) restored.push_back(*kept++);
      restored.push_back(std::move(profile));
    }
    restored.insert(restored.end(), kept, std::make_move_iterator(list.end()));
    list = std::move(restored);
  }
  profile_changes_.clear();
}

// Keeps a selection that points to a usable profile, otherwise takes the first usable one in list
// order. When there is none, automatic selection is switched off too, as it would have nothing to
// choose from.
void repair_selection(StoreFile& data) {
  if (data.selected) {
    const Profile* selected = first_with_id(data.profiles, *data.selected);
    if (selected && is_usable(*selected)) return;
  }
  if (const auto usable = std::ranges::find_if(data.profiles, is_usable); usable != data.profiles.end()) {
    data.selected = usable->id;
    return;
  }
  data.selected.reset();
  data.auto_select = false;
}

Result<void> save_store(Store& store) {
  // The steps run inside a lambda so that an early return from any of them still reaches the
  // rollback below.
  auto written = [&store]() -> Result<void> {
    if (store.move_aside_before_save_) {
      auto moved = set_aside(store.path_, *store.move_aside_before_save_);
      std::error_code ignored;
      // A failed move stops the save only while the old file is still there, since writing would
      // then replace it. The request is cleared after this point, so a refused save tries the move
      // again next time.
      if (!moved && std::filesystem::exists(store.path_, ignored)) return std::unexpected(std::move(moved).error());
      store.move_aside_before_save_.reset();
    }
    TRY_ASSIGN(AtomicFileWriter file, AtomicFileWriter::create(store.path_));
    // An exception that escaped from here would skip the rollback, so it is turned into an
    // ordinary error.
    try {
      TRY(write_store_file_text(store.data_, [&file](std::string_view part) { return file.write(part); }));
    } catch (const nlohmann::json::exception& error) {
      return std::unexpected(json_error(JsonError{error.what(), {}}));
    }
    return file.commit();
  }();
  if (written) {
    store.remember_saved();
  } else {
    store.undo_profile_changes();
    store.data_.version = store.saved_.version;
    store.data_.subscriptions = store.saved_.subscriptions;
    store.data_.selected = store.saved_.selected;
    store.data_.auto_select = store.saved_.auto_select;
  }
  return written;
}

// Both checks come before the first change, so a refusal leaves the store untouched. Choosing a
// profile by hand ends automatic selection.
Result<void> select_stored_profile(Store& store, const Uuid& id) {
  const Profile* profile = first_with_id(store.data().profiles, id);
  if (!profile) return std::unexpected(errors::ProfileNotFound{});
  TRY(reject_placeholder_profile(*profile));
  store.data().selected = id;
  store.data().auto_select = false;
  return save_store(store);
}

// A given id is never replaced by the selected one: if it is not in the list, the result is
// ProfileNotFound.
Result<Profile> find_profile(const Store& store, const std::optional<Uuid>& id) {
  const std::optional<Uuid>& sought = id ? id : store.data().selected;
  if (!sought) return std::unexpected(errors::NoProfileSelected{});
  const Profile* profile = first_with_id(store.data().profiles, *sought);
  if (!profile) return std::unexpected(errors::ProfileNotFound{});
  return *profile;
}

Library library_snapshot(const Store& store) {
  const StoreFile& data = store.data();
  return Library{data.profiles, data.subscriptions, data.selected, data.auto_select};
}

// Returns an empty string with room reserved for the whole reply: 1000 profiles reserve at least
// 800,064 bytes plus the caller's extra. It is an estimate, not a limit; longer text makes the
// string grow.
std::string library_reply_text(const Library& library, std::size_t extra) {
  // A profile without a template takes 500 to 700 bytes; room that stays unwritten costs no memory.
  constexpr std::size_t kBytesPerProfile = 800;
  std::string out;
  out.reserve(64 + extra + library.profiles.size() * kBytesPerProfile);
  platform::prefer_large_pages(out.data(), out.capacity());
  return out;
}

std::string library_to_json(const Library& library) {
  std::string out = library_reply_text(library, 0);
  JsonTextWriter w(out, false);
  write_library(w, library);
  return out;
}

void write_library(JsonTextWriter& w, const Library& library) {
  w.begin_object();
  w.key("profiles");
  w.begin_array();
  for (const Profile& profile : library.profiles) write_profile(w, profile);
  w.end_array();
  w.key("subscriptions");
  w.begin_array();
  for (const Subscription& subscription : library.subscriptions) write_subscription(w, subscription);
  w.end_array();
  w.key("selectedId");
  if (library.selected_id) {
    w.uuid(*library.selected_id);
  } else {
    w.null();
  }
  w.key("autoSelect"), w.boolean(library.auto_select);
  w.end_object();
}

// An unknown id is not an error: nothing is removed and the store is saved all the same.
Result<void> remove_stored_profile(Store& store, const Uuid& id) {
  store.remove_profiles_if([&id](const Profile& profile) { return profile.id == id; });
  repair_selection(store.data());
  return save_store(store);
}

const Subscription* find_subscription(const StoreFile& data, const Uuid& id) {
  const auto found = std::ranges::find(data.subscriptions, id, &Subscription::id);
  return found == data.subscriptions.end() ? nullptr : &*found;
}

Subscription* find_subscription(StoreFile& data, const Uuid& id) {
  // std::as_const picks the const overload; without it this function would call itself. The cast
  // is sound because the data came in as non-const.
  return const_cast<Subscription*>(find_subscription(std::as_const(data), id));
}

// The subscription goes together with its profiles in one save, so a failed write brings both
// back. The selection is repaired last, as the selected profile may have been among those removed.
Result<void> remove_stored_subscription(Store& store, const Uuid& id) {
  StoreFile& data = store.data();
  if (!find_subscription(data, id)) return std::unexpected(errors::SubscriptionNotFound{});
  store.remove_profiles_if([&id](const Profile& profile) { return profile.subscription_id == id; });
  std::erase_if(data.subscriptions, [&id](const Subscription& subscription) { return subscription.id == id; });
  repair_selection(data);
  return save_store(store);
}

Result<void> enable_auto_select(Store& store) {
  if (std::ranges::none_of(store.data().profiles, is_usable)) return std::unexpected(errors::NoProfileSelected{});
  store.data().auto_select = true;
  return save_store(store);
}

}  // namespace vpn_core
