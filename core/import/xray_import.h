#pragma once
// Import of providers' Xray client configurations: one document per server, an array of documents, or a bare
// outbound object. Each document becomes one profile and is kept whole (without its "remarks") as the profile's
// template, so that connecting can run the provider's own configuration.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/import/imported_profiles.h"

namespace vpn_core {

// Never fails as a whole: every rejected element is counted in skipped (the first one's refusal kept); the first
// ten are logged as warnings (target vpn_core::xray_import) with their error and position in the input, the rest
// in one record with their count (skip_log.h).
ImportedProfiles import_xray_json(const Json& value);

// A string trimmed of white space (empty counts as absent) or a number in its written form; anything else,
// and a missing value, is absent.
std::optional<std::string> json_scalar_text(const Json* value);
// As json_scalar_text, except that an array gives the text of its first element.
std::optional<std::string> json_first_text(const Json* value);
// A non-negative JSON integer, or a string holding a decimal number with an optional leading "+".
std::optional<std::uint64_t> json_unsigned(const Json* value);
// An object whose "protocol" is, in any ASCII letter case, one of the protocols the program imports.
bool is_importable_outbound(const Json& outbound);

}  // namespace vpn_core
