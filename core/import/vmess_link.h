#pragma once
// VMess links: "vmess://" followed by the base64 of a JSON object with the keys "add", "port", "id", "ps", ...

#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/storage/profile.h"

namespace vpn_core {

// `body` is everything after "://" (a "#" included), `link` the whole trimmed link; fills the default-constructed
// `profile`, which is worth nothing after a failure.
Result<void> parse_vmess_link(std::string_view body, std::string_view link, Profile& profile);

// A field of the link's JSON object as text: a string trimmed of white space (empty counts as absent) or a number
// in its JSON form; any other value, a missing key or a body that is no object gives nothing.
std::optional<std::string> vmess_field(const Json& object, std::string_view key);

}  // namespace vpn_core
