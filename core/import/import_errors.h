#pragma once
// The two errors the importers give: text that is not a profile, and a subscription that is refused.

#include <string>
#include <utility>

#include "core/base/core_error.h"

namespace vpn_core {

inline CoreError profile_parse_error(std::string text) { return errors::ProfileParse{std::move(text)}; }
inline CoreError subscription_refusal(std::string text) { return errors::Subscription{std::move(text)}; }

}  // namespace vpn_core
