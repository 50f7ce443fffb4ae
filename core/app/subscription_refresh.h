#pragma once
// Refreshing stored subscriptions over the application state: one subscription downloaded again and merged into
// the store, or its failure recorded on it; the command that refreshes them all, and the one for a single one.
//
// Locks: subscriptions_lock serialises all subscription work and alone is held across downloads; store_lock is
// taken after it, briefly, for copies, the error note and the merge; settings_lock only to copy one setting.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app.h"
#include "core/import/subscription_download.h"

namespace vpn_core {

// How long subscription work waits for another one to end before giving up.
inline constexpr std::chrono::milliseconds kSubscriptionsLockLimit = std::chrono::minutes(10);

// The permit of subscriptions_lock, or Subscription "другое обновление подписок идёт слишком долго — попробуйте
// позже" when kSubscriptionsLockLimit passes first (or a stop is requested: `stop`, else the App's shutdown).
Result<Gate::Permit> lock_subscriptions(App& app, std::stop_token stop = {});

// Downloads the address through the tunnel while connected (else, or after a network failure there, directly),
// with the providerConfigs setting in force. Holds no lock while it waits on the network; the App's shutdown
// cancels it.
Result<DownloadedSubscription> fetch_subscription(App& app, std::string_view address);

// The caller holds subscriptions_lock. Downloads the stored subscription and merges its servers (store_merge),
// answering their number; a failed download is recorded on the subscription (lastError with its kind's prefix,
// lastAttemptAt), saved, written to the user-visible log and returned unchanged, unless the App's shutdown cut it
// short. SubscriptionNotFound for an id
// that is not stored (or has gone by the merge).
Result<std::uint64_t> refresh_subscription(App& app, const Uuid& id);

struct UpdateAllResult {
  std::uint64_t updated = 0;
  std::uint64_t failed = 0;
  Library library;
};

// {"updated", "failed", "library"}, compact.
std::string update_all_result_to_json(const UpdateAllResult& result);

// Every stored subscription once, in store order; failures are counted, not reported. Fails only when the wait
// for other subscription work runs out.
Result<UpdateAllResult> update_all_subscriptions(App& app);

// One subscription, answering the library after the refresh.
Result<Library> update_subscription(App& app, const Uuid& id);

}  // namespace vpn_core
