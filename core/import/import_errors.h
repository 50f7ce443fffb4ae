#pragma once
// The errors the importers give: text that is not a profile, a subscription that is refused, and the answer of
// a list none of whose entries could be read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/core_error.h"
#include "core/base/result.h"
#include "core/import/imported_profiles.h"

namespace vpn_core {

inline CoreError profile_parse_error(std::string text) { return errors::ProfileParse{std::move(text)}; }
inline CoreError subscription_refusal(std::string text) { return errors::Subscription{std::move(text)}; }

// ProfileParse for a server whose host, as the core reads it, is neither an IP address without a zone nor a DNS name
// (is_dialable_host): the core would take it for a name and Go's dialler read it again by rules of its own.
Result<void> refuse_unreadable_server(std::string_view host);

// What a refusal says as the reason within another message: a malformed entry's own text ("не указан адрес
// сервера"), without the prefix of its kind; every other kind's whole message ("протокол «socks» пока не
// поддерживается").
std::string refusal_reason(const CoreError& refusal);

// The note on entries left out, to stand in the parentheses of a message that nothing could be read:
// "<count_label> N", followed by "; первая причина: R" ("; причина: R" for a single one) when the refusal is known,
// as in "пропущено: 3; первая причина: не указан адрес сервера".
std::string skipped_with_reason(std::string_view count_label, std::uint64_t skipped,
                                const std::optional<CoreError>& first_refusal);

// How a reader of a list (pasted text, a subscription body) words the answer that it found no server.
struct NoServersWording {
  std::string_view no_entries;      // the message when the list held no entry at all
  std::string_view none_readable;   // the message when no entry could be read, before the note on them
  std::string_view count_label;     // of that note, in parentheses (skipped_with_reason)
  CoreError (*error)(std::string);  // the kind of the message
  std::string_view postscript;      // ends the message as it stands, so that no entry's refusal may stand in for it
};

// The answer of a list that gave no server: a list of one entry answers with that entry's own refusal, as a
// single pasted link does, unless there is a postscript to pass on; any other, with `wording.error` of its message.
CoreError no_servers_error(ImportedProfiles&& read, const NoServersWording& wording);

}  // namespace vpn_core
