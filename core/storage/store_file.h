#pragma once
// StoreFile: the profile store as data/profiles.json holds it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/storage/profile.h"
#include "core/storage/profile_list.h"
#include "core/storage/subscription.h"

namespace vpn_core {

// The format version every written file carries; the version a file was read with has no effect.
inline constexpr std::uint32_t kStoreFileVersion = 2;

struct StoreFile {
  std::uint32_t version = kStoreFileVersion;
  ProfileList profiles;                     // hand-added and subscription profiles, in list order
  std::vector<Subscription> subscriptions;  // in the order they were added
  std::optional<Uuid> selected;
  bool auto_select = false;
  bool operator==(const StoreFile&) const = default;
};

// The profiles.json text: pretty, two-space indent, all five keys, no final line break.
std::string store_file_to_text(const StoreFile& file);
// The same text handed to `emit` in parts of about a mebibyte, in order, so that a large store is never held
// whole as text; the first error of `emit` ends the writing and is answered.
Result<void> write_store_file_text(const StoreFile& file, const std::function<Result<void>(std::string_view)>& emit);

// An object; missing keys take their defaults, unknown keys are skipped, anything else wrong rejects the whole.
std::expected<StoreFile, JsonError> store_file_from_json(const Json& value);
std::expected<StoreFile, JsonError> parse_store_file(std::string_view text);

}  // namespace vpn_core
