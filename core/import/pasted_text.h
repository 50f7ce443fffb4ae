#pragma once
// What the user pasted into the import dialog: a subscription address (plain, or inside another VPN client's deep
// link), or servers: one share link, a list of them, an Xray JSON configuration or a base64 text of links.
// Storing the result is the application's part (core/app/import_text.h).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/core_error.h"
#include "core/import/imported_profiles.h"
#include "core/storage/subscription.h"

namespace vpn_core {

struct PastedSubscription {
  std::string address;  // as typed, trimmed
};

struct PastedServers {
  std::string_view text;  // the normalised text, a part of the text classified
};

using PastedText = std::variant<PastedSubscription, PastedServers>;

// Trimmed of white space, of every U+FEFF at the start, and of white space again.
std::string_view normalise_pasted_text(std::string_view text);

// A single token beginning with "http://" or "https://" (any letter case) is a subscription address, one whose
// scheme is a client deep-link scheme carries one; anything else, including any text with white space inside,
// is servers. Failures: Subscription "вставьте ссылку на подписку или ключи серверов" for nothing left after
// normalising, and the address and deep-link errors of subscription_url.h. Servers refer to `text`, which must
// outlive them.
Result<PastedText> classify_pasted_text(std::string_view text);

// The lines ("\n", with an optional "\r" before it, ends a line; a last line without one counts), each trimmed,
// empty ones left out.
std::vector<std::string_view> trimmed_lines(std::string_view text);

// The servers of normalised text: one line with "://" is one share link, anything else goes to the subscription
// body reader; so does a one-line JSON document (comments before it allowed), whose addresses (a DNS-over-HTTPS
// server, say) contain "://" too. No server at all fails: with the entry's own refusal when the text held one
// entry, else with ProfileParse "ни одна из ссылок не поддерживается (пропущено: N; первая причина: ...)" or,
// without any entry, "в тексте не нашлось ни одной ссылки на сервер".
Result<ImportedProfiles> read_pasted_servers(std::string_view text);

// A newly imported subscription before its first refresh: fresh id, named after the address's host, links format.
Subscription new_subscription(std::string_view address);

}  // namespace vpn_core
