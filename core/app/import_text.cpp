#include "core/app/import_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "core/app/subscription_refresh.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/import/pasted_text.h"
#include "core/import/subscription_url.h"
#include "core/storage/data_dir.h"

namespace vpn_core {
namespace {

std::optional<Uuid> stored_subscription_with_url(App& app, std::string_view address) {
  const std::string_view wanted = trim_whitespace(address);
  auto store = app.store_lock.lock();
  for (const Subscription& subscription : store->data().subscriptions) {
    if (trim_whitespace(subscription.url) == wanted) return subscription.id;
  }
  return std::nullopt;
}

Result<ImportResult> refresh_known_subscription(App& app, const Uuid& id) {
  TRY_ASSIGN(const std::uint64_t count, refresh_subscription(app, id));
  ImportResult result;
  result.added = count;
  auto store = app.store_lock.lock();
  if (const Subscription* found = find_subscription(store->data(), id)) result.subscription_name = found->name;
  result.library = library_snapshot(*store);
  return result;
}

Result<ImportResult> import_subscription(App& app, const std::string& address) {
  TRY_ASSIGN(Gate::Permit permit, lock_subscriptions(app));
  if (const auto known = stored_subscription_with_url(app, address)) return refresh_known_subscription(app, *known);

  TRY_ASSIGN(DownloadedSubscription downloaded, fetch_subscription(app, address));
  Subscription subscription = new_subscription(address);
  subscription.format = downloaded.format;
  subscription.json_probed = downloaded.json_probed;
  apply_subscription_metadata(subscription, downloaded.metadata, unix_now_secs());

  ImportResult result;
  result.added = downloaded.profiles.size();
  result.skipped = downloaded.skipped;
  result.subscription_name = subscription.name;
  auto store = app.store_lock.lock();
  TRY(replace_subscription_profiles(*store, std::move(subscription), std::move(downloaded.profiles)));
  app.manager->push_app_log_owned(LogLevel::Info, fmt::format("добавлена подписка «{}» ({}), серверов: {}",
                                                              *result.subscription_name, redact_url(address),
                                                              result.added));
  result.library = library_snapshot(*store);
  return result;
}

Result<ImportResult> import_servers(App& app, std::string_view text) {
  TRY_ASSIGN(ImportedProfiles servers, read_pasted_servers(text));
  ImportResult result;
  result.skipped = servers.skipped;

  auto store = app.store_lock.lock();
  StoreFile& data = store->data();
  // The links are looked up where the profiles hold them; room for every new one keeps them in place.
  const std::size_t needed = data.profiles.size() + servers.profiles.size();
  if (needed > data.profiles.capacity()) data.profiles.reserve(std::max(needed, 2 * data.profiles.size()));
  std::unordered_set<std::string_view> known_links;
  for (const Profile& profile : data.profiles) {
    if (profile.source_link && !profile.subscription_id) known_links.insert(*profile.source_link);
  }
  for (Profile& profile : servers.profiles) {
    if (profile.source_link && known_links.contains(*profile.source_link)) {
      ++result.duplicates;
      continue;
    }
    profile.subscription_id.reset();
    store->append_profile(std::move(profile));
    if (const auto& link = data.profiles.back().source_link) known_links.insert(*link);
    ++result.added;
  }
  if (result.added > 0) {
    repair_selection(data);
    TRY(save_store(*store));
  }
  app.manager->push_app_log_owned(
      LogLevel::Info, result.duplicates > 0
                          ? fmt::format("добавлено серверов: {}, уже были в списке: {}", result.added, result.duplicates)
                          : fmt::format("добавлено серверов: {}", result.added));
  result.library = library_snapshot(*store);
  return result;
}

}  // namespace

std::string import_result_to_json(const ImportResult& result) {
  const std::string name =
      result.subscription_name ? to_compact_json(OrderedJson(*result.subscription_name)) : std::string("null");
  return fmt::format(R"({{"added":{},"duplicates":{},"skipped":{},"subscriptionName":{},"library":{}}})",
                     result.added, result.duplicates, result.skipped, name, library_to_json(result.library));
}

Result<ImportResult> import_text(App& app, std::string_view text) {
  TRY_ASSIGN(PastedText pasted, classify_pasted_text(text));
  if (auto* subscription = std::get_if<PastedSubscription>(&pasted)) return import_subscription(app, subscription->address);
  return import_servers(app, std::get<PastedServers>(pasted).text);
}

}  // namespace vpn_core
