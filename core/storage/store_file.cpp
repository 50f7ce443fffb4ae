#include "core/storage/store_file.h"

#include "core/storage/record_text.h"

namespace vpn_core {
std::string store_file_to_text(const StoreFile& file) {
  std::string out;
  out.reserve(128 + file.profiles.size() * 1200);
  JsonTextWriter w(out, true);
  w.begin_object();
  w.key("version"), w.number(kStoreFileVersion);
  w.key("profiles");
  w.begin_array();
  for (const Profile& profile : file.profiles) write_profile(w, profile);
  w.end_array();
  w.key("subscriptions");
  w.begin_array();
  for (const Subscription& subscription : file.subscriptions) write_subscription(w, subscription);
  w.end_array();
  w.key("selected");
  if (file.selected) {
    w.string(file.selected->to_string());
  } else {
    w.null();
  }
  w.key("auto_select"), w.boolean(file.auto_select);
  w.end_object();
  return out;
}

}  // namespace vpn_core
