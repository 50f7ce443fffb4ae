#pragma once
// The profile store: the profiles, the subscriptions, the selection and the automatic choice, kept in memory and
// written whole to data/profiles.json after every change.
//
// A Store is not thread-safe: its owner keeps it behind one lock and holds that lock for every operation here,
// the file write included. Every change ends with save_store, and a failed save undoes the change in memory, so
// memory always holds what was last written (or what start-up read). The profiles are held once: changes move
// them, and the undo keeps only what a change took out.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/core_error.h"
#include "core/storage/json_text_writer.h"
#include "core/storage/store_file.h"

namespace vpn_core {

class Store {
 public:
  // The store as start-up builds it from the file's contents (or an empty StoreFile): version 2, the selection
  // repaired, `saved` a copy of the result. Nothing is written.
  Store(std::filesystem::path path, StoreFile data);

  const std::filesystem::path& path() const { return path_; }
  // The working state. Its profile list changes only through the profile operations below, which let a failed
  // save undo the change without a copy of the list (the list can hold a hundred thousand profiles); its other
  // fields may be changed directly. Whoever changes it ends the change with save_store.
  StoreFile& data() { return data_; }
  const StoreFile& data() const { return data_; }

  void append_profile(Profile profile);
  // Appends the block in its order, moving the profiles (an empty list takes over the block's vector).
  void append_profiles(std::vector<Profile> profiles);
  // Removes the profiles `picked` accepts; the others keep their order.
  void remove_profiles_if(const std::function<bool(const Profile&)>& picked);
  // Removes the profiles `picked` accepts and puts `fresh` where the first of them stood (at the end without one).
  void replace_profiles_if(const std::function<bool(const Profile&)>& picked, std::vector<Profile> fresh);

  // The kept file is a damaged one that could not be moved aside: the next save first moves it into the sequence
  // of `aside` (set_aside) and refuses while it cannot, so the user's only copy is never overwritten.
  void keep_file_before_saving(std::filesystem::path aside) { move_aside_before_save_ = std::move(aside); }

 private:
  friend Result<void> save_store(Store& store);

  // One change of the profile list since the last save: the profiles it took out (by their place in the list
  // before it, ascending), then the block it put in.
  struct ProfileChange {
    std::vector<std::pair<std::size_t, Profile>> removed;
    std::size_t inserted_at = 0;
    std::size_t inserted = 0;
  };
  std::vector<std::pair<std::size_t, Profile>> take_out_profiles(const std::function<bool(const Profile&)>& picked);
  // Undoes the changes, newest first: the list is again the one last written.
  void undo_profile_changes();
  void remember_saved();

  std::filesystem::path path_;
  std::optional<std::filesystem::path> move_aside_before_save_;
  StoreFile data_;
  // What was last written successfully, or what start-up read: every field of data_ but the profiles, whose state
  // then is data_'s list with profile_changes_ undone.
  StoreFile saved_;
  std::vector<ProfileChange> profile_changes_;
};

// The store as the file at `path` holds it (empty when there is no file). A file that is not a valid store is
// moved aside into the sequence of profiles.broken (set_aside.h: earlier copies are kept) and the store starts
// with no profiles; while that move fails, the store refuses to overwrite it. Io when the file cannot be read or
// is not UTF-8.
Result<Store> load_store(const std::filesystem::path& path);

// The page's view of the store, as it stood when taken; its profiles are shared with the store until either
// changes them.
struct Library {
  ProfileList profiles;
  std::vector<Subscription> subscriptions;
  std::optional<Uuid> selected_id;
  bool auto_select = false;
  bool operator==(const Library&) const = default;
};

// Keeps the selection on a usable profile: the selected one if it is there and no placeholder, else the first
// usable one in list order; with none, no selection and the automatic choice off. Never saves.
void repair_selection(StoreFile& data);

// Writes `data` to the file. On success `saved` follows `data`; on failure `data` goes back to `saved`.
Result<void> save_store(Store& store);

// ProfileNotFound, or UnusableProfile for a placeholder; otherwise selects it, turns the automatic choice off
// and saves.
Result<void> select_stored_profile(Store& store, const Uuid& id);

// A copy of the profile with the id, or of the selected one without an id. Changes nothing.
Result<Profile> find_profile(const Store& store, const std::optional<Uuid>& id);

// The subscription with the id, or null.
Subscription* find_subscription(StoreFile& data, const Uuid& id);
const Subscription* find_subscription(const StoreFile& data, const Uuid& id);

Library library_snapshot(const Store& store);
// The compact JSON object {"profiles", "subscriptions", "selectedId", "autoSelect"}; write_library writes it as
// the next value of a larger reply.
std::string library_to_json(const Library& library);
void write_library(JsonTextWriter& writer, const Library& library);
// An empty text with room for a compact reply that carries `library` and `extra` bytes of its own, its large pages
// asked for before anything is written (platform::prefer_large_pages): 100,000 profiles make 62 MB.
std::string library_reply_text(const Library& library, std::size_t extra);

// Drops every profile with the id (an unknown id drops nothing), repairs the selection and saves.
Result<void> remove_stored_profile(Store& store, const Uuid& id);
// SubscriptionNotFound, or drops the subscription with its profiles, repairs the selection and saves.
Result<void> remove_stored_subscription(Store& store, const Uuid& id);
// NoProfileSelected without any usable profile; otherwise turns the automatic choice on and saves.
Result<void> enable_auto_select(Store& store);

// "kind|address in ASCII lower case|port|name": how a merge recognises the same server in a new download.
std::string profile_identity(const Profile& profile);

// Replaces the subscription's profiles by the fresh ones from its panel, in the panel's order and at the place
// the old ones stood, keeping the ids (and the selection) of servers that came back; stores the subscription;
// repairs the selection and saves. A failed save leaves the store as it was before.
Result<void> replace_subscription_profiles(Store& store, Subscription subscription, std::vector<Profile> fresh);

}  // namespace vpn_core
