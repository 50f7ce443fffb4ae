/*
 * Turns pasted text into stored profiles and a reply for the page. The text is classified first:
 * an address goes to the subscription path, which refreshes a subscription already stored or
 * downloads a new one, and anything else is read as servers and added by hand. Both paths do their
 * slow or failing work before locking the store, then change it and take the library snapshot
 * under that one lock, so the reply matches the change.
 */
#include "core/app/import_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/app/subscription_refresh.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/import/pasted_text.h"
#include "core/import/subscription_url.h"
#include "core/storage/data_dir.h"

namespace vpn_core {
namespace {

// Compares the addresses without surrounding whitespace and otherwise exactly. The id is returned
// by value, so it stays usable once the lock is gone.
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
  // The subscription is looked up again after the refresh; if it is no longer there, the reply
  // carries no name.
  if (const Subscription* found = find_subscription(store->data(), id)) result.subscription_name = found->name;
  result.library = library_snapshot(*store);
  return result;
}

Result<ImportResult> import_subscription(App& app, const std::string& address) {
  // Held to the end of the function, download included. A second import of the same address waits
  // here, then finds the stored subscription and refreshes it instead of adding a copy.
  TRY_ASSIGN(Gate::Permit permit, lock_subscriptions(app));
  if (const auto known = stored_subscription_with_url(app, address)) return refresh_known_subscription(app, *known);

  TRY_ASSIGN(DownloadedSubscription downloaded, fetch_subscription(app, address));
  Subscription subscription = new_subscription(address);
  subscription.format = downloaded.format;
  subscription.json_probed = downloaded.json_probed;
  apply_subscription_metadata(subscription, downloaded.metadata, unix_now_secs());

  ImportResult result;
  // The counts and the name are copied now, because the profiles and the subscription are moved
  // into the store below.
  result.added = downloaded.profiles.size();
  result.skipped = downloaded.skipped;
  result.subscription_name = subscription.name;
  auto store = app.store_lock.lock();
  TRY(replace_subscription_profiles(*store, std::move(subscription), std::move(downloaded.profiles)));
  app.manager->push_app_log_owned(LogLevel::Info,
                                  fmt::format("добавлена подписка «{}» ({}), серверов: {}", *result.subscription_name,
                                              redact_url(address), result.added));
  result.library = library_snapshot(*store);
  return result;
}

// Leaves out of `fresh` every profile whose link the store holds on a hand-added profile, or an earlier profile
// of `fresh` has; answers how many went. Profiles without a link are never left out. The work is one pass over
// the store with a table of the fresh links only, so that one pasted link costs no table of the whole store.
std::uint64_t drop_known_links(const ProfileList& stored, std::vector<Profile>& fresh) {
  std::vector<bool> known(fresh.size());
  {
    // The links are looked up where the profiles hold them, and forgotten before any profile moves.
    std::unordered_map<std::string_view, std::size_t> first_with_link;
    first_with_link.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      // try_emplace fails for a link already in the table, so the first profile keeps the entry
      // and later ones are marked. Fresh links A, B, A with B added by hand in the store: this
      // pass marks index 2, the next marks index 1, and only index 0 stays.
      if (fresh[i].source_link && !first_with_link.try_emplace(*fresh[i].source_link, i).second) known[i] = true;
    }
    if (!first_with_link.empty()) {
      for (const Profile& profile : stored) {
        // Links held by a subscription's profiles do not count, so the same server can also be
        // added by hand.
        if (!profile.source_link || profile.subscription_id) continue;
        if (const auto found = first_with_link.find(*profile.source_link); found != first_with_link.end()) {
          known[found->second] = true;
        }
      }
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (known[i]) continue;
    // Moves the kept profiles forward in their order; the test avoids moving a profile onto
    // itself.
    if (kept != i) fresh[kept] = std::move(fresh[i]);
    ++kept;
  }
  const std::uint64_t dropped = fresh.size() - kept;
  fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(kept), fresh.end());
  return dropped;
}

Result<ImportResult> import_servers(App& app, std::string_view text) {
  TRY_ASSIGN(ImportedProfiles servers, read_pasted_servers(text));
  ImportResult result;
  result.skipped = servers.skipped;

  // Held from the comparison to the save, so no other change can add the same link in between.
  auto store = app.store_lock.lock();
  result.duplicates = drop_known_links(store->data().profiles, servers.profiles);
  result.added = servers.profiles.size();
  // Without a subscription id these profiles count as added by hand, which drop_known_links looks
  // for in later imports.
  for (Profile& profile : servers.profiles) profile.subscription_id.reset();
  if (result.added > 0) {
    store->append_profiles(std::move(servers.profiles));
    // Runs before the save, so the file gets the repaired selection too.
    repair_selection(store->data());
    TRY(save_store(*store));
  }
  app.manager->push_app_log_owned(LogLevel::Info, result.duplicates > 0
                                                      ? fmt::format("добавлено серверов: {}, уже были в списке: {}",
                                                                    result.added, result.duplicates)
                                                      : fmt::format("добавлено серверов: {}", result.added));
  result.library = library_snapshot(*store);
  return result;
}

}  // namespace

std::string import_result_to_json(const ImportResult& result) {
  std::string out = library_reply_text(result.library, 128);
  JsonTextWriter w(out, false);
  w.begin_object();
  w.key("added"), w.number(result.added);
  w.key("duplicates"), w.number(result.duplicates);
  w.key("skipped"), w.number(result.skipped);
  w.key("subscriptionName");
  // The key is written in either case; an import of servers has no subscription name and gives
  // null.
  if (result.subscription_name) {
    w.string(*result.subscription_name);
  } else {
    w.null();
  }
  w.key("library"), write_library(w, result.library);
  w.end_object();
  return out;
}

Result<ImportResult> import_text(App& app, std::string_view text) {
  TRY_ASSIGN(PastedText pasted, classify_pasted_text(text));
  if (auto* subscription = std::get_if<PastedSubscription>(&pasted))
    return import_subscription(app, subscription->address);
  // std::get throws if the variant holds another type, so a new kind of pasted text needs its own
  // branch above.
  return import_servers(app, std::get<PastedServers>(pasted).text);
}

}  // namespace vpn_core
