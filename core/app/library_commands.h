#pragma once
// The page's operations on the stored servers and subscriptions. Each works under store_lock, saves the whole
// store before it answers (a failed save leaves memory as the file is) and answers the library taken while the
// lock is still held, so the reply shows what was just saved.
//
// Locks: store_lock alone, awaited; remove_subscription takes subscriptions_lock first, so that it waits for a
// running refresh or import instead of pulling the subscription from under it.

#include "core/app/app.h"
#include "core/base/uuid.h"

namespace vpn_core {

Library get_library(App& app);

// ProfileNotFound, or UnusableProfile for a subscription's information row; otherwise the profile becomes the
// selection and the automatic choice goes off.
Result<Library> select_profile(App& app, const Uuid& id);

// NoProfileSelected when no usable profile is stored; otherwise the automatic choice goes on, the selection kept.
Result<Library> select_auto(App& app);

// Drops every profile with the id (an unknown id drops nothing and is no error) and repairs the selection.
Result<Library> remove_profile(App& app, const Uuid& id);

// SubscriptionNotFound, or drops the subscription with its servers, repairs the selection, and after the save
// writes "подписка «{name}» удалена вместе с серверами: {count}" to the user-visible log.
Result<Library> remove_subscription(App& app, const Uuid& id);

}  // namespace vpn_core
