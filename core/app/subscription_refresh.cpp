#include "core/app/subscription_refresh.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/log.h"
#include "core/base/result.h"
#include "core/connection/status.h"
#include "core/import/subscription_route.h"
#include "core/storage/data_dir.h"

namespace vpn_core {
namespace {

void record_failure(App& app, const Uuid& id, const std::string& name, const CoreError& failure) {
  const std::string text = failure.message();
  {
    auto store = app.store_lock.lock();
    Result<void> saved = std::unexpected(CoreError(errors::SubscriptionNotFound{}));
    if (Subscription* stored = find_subscription(store->data(), id)) {
      stored->last_error = text;
      stored->last_attempt_at = unix_now_secs();
      saved = save_store(*store);
    }
    if (!saved) {
      log::target("vpn_core::app")->warn("не удалось сохранить ошибку подписки save_err={}", saved.error().message());
    }
  }
  app.manager->push_app_log_owned(LogLevel::Warning, fmt::format("подписка «{}» не обновилась: {}", name, text));
}

}  // namespace

Result<Gate::Permit> lock_subscriptions(App& app, std::stop_token stop) {
  if (!stop.stop_possible()) stop = app.shutdown.get_token();
  auto permit = app.subscriptions_lock.acquire(kSubscriptionsLockLimit, std::move(stop));
  if (!permit) {
    return std::unexpected(errors::Subscription{"другое обновление подписок идёт слишком долго — попробуйте позже"});
  }
  return std::move(*permit);
}

Result<DownloadedSubscription> fetch_subscription(App& app, std::string_view address) {
  const bool provider_configs = app.settings_lock.lock()->provider_configs;
  const Status status = app.manager->current_status();
  std::optional<std::uint16_t> tunnel_http_port;
  if (status.state.kind == ConnectionState::Kind::Connected) tunnel_http_port = status.http_port;
  return download_by_route(app.http_client, tunnel_http_port, app.device, address, provider_configs,
                           app.shutdown.get_token());
}

Result<std::uint64_t> refresh_subscription(App& app, const Uuid& id) {
  std::string url;
  std::string name;
  {
    auto store = app.store_lock.lock();
    const Subscription* stored = find_subscription(store->data(), id);
    if (!stored) return std::unexpected(errors::SubscriptionNotFound{});
    url = stored->url;
    name = stored->name;
  }

  auto downloaded = fetch_subscription(app, url);
  if (!downloaded) {
    // A download cut short by the exit says nothing about the subscription.
    if (!app.shutdown.stop_requested()) record_failure(app, id, name, downloaded.error());
    return std::unexpected(std::move(downloaded).error());
  }

  const std::uint64_t count = downloaded->profiles.size();
  auto store = app.store_lock.lock();
  const Subscription* stored = find_subscription(store->data(), id);
  if (!stored) return std::unexpected(errors::SubscriptionNotFound{});
  Subscription updated = *stored;
  apply_subscription_metadata(updated, downloaded->metadata, unix_now_secs());
  updated.format = downloaded->format;
  updated.json_probed = updated.json_probed || downloaded->json_probed;
  const std::string new_name = updated.name;
  TRY(replace_subscription_profiles(*store, std::move(updated), std::move(downloaded->profiles)));
  app.manager->push_app_log_owned(LogLevel::Info,
                                  fmt::format("подписка «{}» обновлена, серверов: {}", new_name, count));
  return count;
}

std::string update_all_result_to_json(const UpdateAllResult& result) {
  std::string out = library_reply_text(result.library, 128);
  JsonTextWriter w(out, false);
  w.begin_object();
  w.key("updated"), w.number(result.updated);
  w.key("failed"), w.number(result.failed);
  w.key("library"), write_library(w, result.library);
  w.end_object();
  return out;
}

Result<UpdateAllResult> update_all_subscriptions(App& app) {
  TRY_ASSIGN(Gate::Permit permit, lock_subscriptions(app));
  std::vector<Uuid> ids;
  {
    auto store = app.store_lock.lock();
    for (const Subscription& subscription : store->data().subscriptions) ids.push_back(subscription.id);
  }
  UpdateAllResult result;
  for (const Uuid& id : ids) {
    if (app.shutdown.stop_requested()) break;
    if (refresh_subscription(app, id)) {
      ++result.updated;
    } else {
      ++result.failed;
    }
  }
  result.library = library_snapshot(*app.store_lock.lock());
  return result;
}

Result<Library> update_subscription(App& app, const Uuid& id) {
  TRY_ASSIGN(Gate::Permit permit, lock_subscriptions(app));
  TRY(refresh_subscription(app, id));
  return library_snapshot(*app.store_lock.lock());
}

}  // namespace vpn_core
