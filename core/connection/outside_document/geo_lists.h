#pragma once
// The lists a provider's routing and DNS name by reference: "geoip:private" and "geosite:private", which the program
// writes out itself, the geoip and geosite databases, and "ext:FILE:TAG" lists read from the core's asset folder.

#include <cstddef>
#include <filesystem>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/storage/profile.h"

namespace vpn_core {

// Replaces the array elements "geosite:private" and "geoip:private" by the explicit lists, at any depth; within
// one array each list is written once, however often it is named. `budget` is what the expansions may add, in
// bytes of compact JSON: false (the value half done) once they would add more.
bool expand_private_geo_refs(Json& value, std::size_t& budget);

// What the expansions of a template may add: as much again as the template, and 64 KiB for any.
std::size_t geo_expansion_budget(const Json& provider_template);

// Refuses a template profile whose routing or DNS (texts and dns.hosts keys) names geoip/geosite lists while
// bin/geoip.dat or bin/geosite.dat is missing under the data directory. Any other profile passes.
Result<void> check_geo_files(const std::filesystem::path& data_dir, const Profile& profile);

// Refuses a document whose routing or DNS (its texts, and the keys of dns.hosts, which name lists too) reads an "ext:"
// list (also "ext-ip:", "ext-domain:", "ext-site:", after any "!") from anything but a plain file name of the asset
// folder.
Result<void> check_asset_names(const Json& document);

}  // namespace vpn_core
