#pragma once
// The one writer of the profile and subscription records: their JSON form written straight to text, pretty in
// profiles.json and compact for the page (the library and command replies), the same keys in the same order.

#include <string>

#include "core/storage/json_text_writer.h"
#include "core/storage/profile.h"
#include "core/storage/subscription.h"

namespace vpn_core {

void write_profile(JsonTextWriter& writer, const Profile& profile);
void write_subscription(JsonTextWriter& writer, const Subscription& subscription);

// One record alone: compact, and pretty as in profiles.json.
std::string profile_to_json(const Profile& profile);
std::string profile_to_file_text(const Profile& profile);
std::string subscription_to_json(const Subscription& subscription);
std::string subscription_to_file_text(const Subscription& subscription);

}  // namespace vpn_core
