/*
 * Turns the bytes of a release listing into typed values, then picks assets out of them by name.
 * Reading stops at the first error, so one malformed asset fails the entire listing. The two
 * searches return pointers into the release they are given, or null when nothing matches, so that
 * release must outlive the result.
 */
#include "core/connection/release_listing.h"

#include "core/base/json_fields.h"
#include "core/base/result.h"

namespace vpn_core {

std::expected<ReleaseAsset, JsonError> read_asset(const Json& value) {
  TRY_ASSIGN(auto fields, JsonFields::of(value, "struct Asset"));
  ReleaseAsset asset;
  TRY_ASSIGN(asset.name, fields.required_string("name"));
  TRY_ASSIGN(asset.browser_download_url, fields.required_string("browser_download_url"));
  TRY_ASSIGN(asset.size, fields.required_unsigned<std::uint64_t>("size", "u64"));
  TRY_ASSIGN(asset.digest, fields.optional_string("digest"));
  return asset;
}

std::expected<Release, JsonError> read_release(std::string_view bytes) {
  TRY_ASSIGN(const Json document, parse_json(bytes));
  TRY_ASSIGN(auto fields, JsonFields::of(document, "struct Release"));
  Release release;
  TRY_ASSIGN(release.tag_name, fields.required_string("tag_name"));
  // Points into the parsed document, which therefore has to live until the loop has read the
  // elements.
  TRY_ASSIGN(const Json* assets, fields.required("assets"));
  if (!assets->is_array()) return std::unexpected(invalid_type(*assets, "a sequence"));
  release.assets.reserve(assets->size());
  for (const Json& element : *assets) {
    TRY_ASSIGN(auto asset, read_asset(element));
    release.assets.push_back(std::move(asset));
  }
  return release;
}

const ReleaseAsset* find_archive_asset(const Release& release, const platform::CoreArchiveName& rule) {
  for (const ReleaseAsset& asset : release.assets) {
    if (rule.matches(asset.name)) return &asset;
  }
  return nullptr;
}

const ReleaseAsset* find_checksum_asset(const Release& release, std::string_view archive_name) {
  for (const ReleaseAsset& asset : release.assets) {
    // The length check rules out text between name and suffix: for "core.zip" (8 characters) only
    // 13 fit, so "core.zip.sig.dgst" is passed over.
    if (asset.name.size() == archive_name.size() + 5 && asset.name.starts_with(archive_name) &&
        asset.name.ends_with(".dgst")) {
      return &asset;
    }
  }
  return nullptr;
}

}  // namespace vpn_core
