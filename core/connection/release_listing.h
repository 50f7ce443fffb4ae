#pragma once
// The part of a code-hosting release listing ("/repos/{owner}/{name}/releases/latest") that installation reads,
// and the choice of the archive and checksum assets in it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "platform/core_assets.h"

namespace vpn_core {

struct ReleaseAsset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::optional<std::string> digest;  // "sha256:<64 hex digits>" when published
};

struct Release {
  std::string tag_name;
  std::vector<ReleaseAsset> assets;
};

// Keys other than the ones above are skipped; a missing required key or a value of the wrong type fails.
std::expected<ReleaseAsset, JsonError> read_asset(const Json& value);
std::expected<Release, JsonError> read_release(std::string_view bytes);

// The first asset, in listing order, whose name matches the rule (letter case matters).
const ReleaseAsset* find_archive_asset(const Release& release, const platform::CoreArchiveName& rule);
// The first asset named exactly "<archive name>.dgst".
const ReleaseAsset* find_checksum_asset(const Release& release, std::string_view archive_name);

}  // namespace vpn_core
