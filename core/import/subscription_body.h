#pragma once
// Recognition of what a subscription panel (or the user's clipboard) delivered: a list of share links, the same
// list in base64, or Xray JSON configurations, with the comments Xray's own reader accepts (json_comments.h);
// web pages, sing-box and Clash configurations are refused with a message that tells the user what went wrong.

#include <string_view>

#include "core/base/core_error.h"
#include "core/import/imported_profiles.h"

namespace vpn_core {

enum class SubscriptionBodyKind { Empty, Html, XrayJson, SingBoxJson, ClashYaml, LinkList, Base64LinkList, Unknown };

// Fails only with the Subscription kind. An empty body is no error here: it gives no profiles.
Result<ImportedProfiles> parse_subscription_body(std::string_view bytes);

// One share link per line; empty lines and lines beginning with "#" or "//" are passed over, a line that does
// not parse is counted in skipped and logged (target vpn_core::subscription; the first ten one by one, the rest in
// one record with their count, skip_log.h). Never fails.
ImportedProfiles parse_link_lines(std::string_view text);

}  // namespace vpn_core
