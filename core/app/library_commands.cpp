#include "core/app/library_commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/app/subscription_refresh.h"
#include "core/base/result.h"

namespace vpn_core {
namespace {

// Runs the change under store_lock and answers the library of the saved store.
template <typename Change>
Result<Library> change_store(App& app, Change&& change) {
  auto store = app.store_lock.lock();
  TRY(change(*store));
  return library_snapshot(*store);
}

}  // namespace

Library get_library(App& app) { return library_snapshot(*app.store_lock.lock()); }

Result<Library> select_profile(App& app, const Uuid& id) {
  return change_store(app, [&](Store& store) { return select_stored_profile(store, id); });
}

Result<Library> select_auto(App& app) { return change_store(app, enable_auto_select); }

Result<Library> remove_profile(App& app, const Uuid& id) {
  return change_store(app, [&](Store& store) { return remove_stored_profile(store, id); });
}

Result<Library> remove_subscription(App& app, const Uuid& id) {
  TRY_ASSIGN(const Gate::Permit permit, lock_subscriptions(app));
  auto store = app.store_lock.lock();
  const Subscription* subscription = find_subscription(store->data(), id);
  if (!subscription) return std::unexpected(errors::SubscriptionNotFound{});
  const std::string name = subscription->name;
  const auto servers = std::ranges::count(store->data().profiles, std::optional(id), &Profile::subscription_id);
  TRY(remove_stored_subscription(*store, id));
  app.manager->push_app_log_owned(LogLevel::Info,
                                  fmt::format("подписка «{}» удалена вместе с серверами: {}", name, servers));
  return library_snapshot(*store);
}

}  // namespace vpn_core
