#pragma once
// The import of pasted text: a subscription address is downloaded and, only when that succeeds, stored with its
// servers (an address already stored is refreshed instead); servers pasted as links or JSON join the store as
// hand-added profiles, leaving out links the store already holds as hand-added ones.
//
// Locks: the subscription path holds subscriptions_lock for the whole import and takes store_lock briefly after
// it, never across the download; the servers path takes store_lock alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app.h"

namespace vpn_core {

struct ImportResult {
  // Servers appended (pasted servers), or servers of the subscription.
  std::uint64_t added = 0;
  // Pasted servers left out because the store (or the paste itself) already had their link.
  std::uint64_t duplicates = 0;
  // Entries of the text or of the downloaded body that could not be read.
  std::uint64_t skipped = 0;
  // The subscription's name on the subscription path.
  std::optional<std::string> subscription_name;
  Library library;
};

// {"added", "duplicates", "skipped", "subscriptionName", "library"}, compact.
std::string import_result_to_json(const ImportResult& result);

Result<ImportResult> import_text(App& app, std::string_view text);

}  // namespace vpn_core
