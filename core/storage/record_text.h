#pragma once
// The JSON forms of profiles and subscriptions written straight to text, for the store's large documents
// (profiles.json and the page's library). Token for token the same as profile_to_json and subscription_to_json.

#include "core/storage/json_text_writer.h"
#include "core/storage/profile.h"
#include "core/storage/subscription.h"

namespace vpn_core {

void write_profile(JsonTextWriter& writer, const Profile& profile);
void write_subscription(JsonTextWriter& writer, const Subscription& subscription);

}  // namespace vpn_core
