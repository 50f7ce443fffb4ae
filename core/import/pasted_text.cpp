/*
 * Sorts pasted text into a subscription address or server text, and reads the latter into
 * profiles. classify_pasted_text normalises its input, and the servers text it returns is in the
 * form read_pasted_servers expects. That function picks between the single-link parser and the
 * subscription body reader, while new_subscription builds the record for an address.
 */
#include "core/import/pasted_text.h"

#include <optional>

#include "core/base/json_comments.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/import/import_errors.h"
#include "core/import/share_link.h"
#include "core/import/subscription_body.h"
#include "core/import/subscription_url.h"

namespace vpn_core {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr NoServersWording kNoServersInText = {.no_entries = "в тексте не нашлось ни одной ссылки на сервер",
                                               .none_readable = "ни одна из ссылок не поддерживается",
                                               .count_label = "пропущено:",
                                               .error = profile_parse_error};

}  // namespace

std::string_view normalise_pasted_text(std::string_view text) {
  // This first trim exposes a byte order mark that stands behind white space; the last one drops
  // white space that followed the mark.
  text = trim_whitespace(text);
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return trim_whitespace(text);
}

Result<PastedText> classify_pasted_text(std::string_view text) {
  const std::string_view token = normalise_pasted_text(text);
  if (token.empty()) return std::unexpected(errors::Subscription{"вставьте ссылку на подписку или ключи серверов"});
  // Trimmed and not empty: any white space inside splits it into more than one word.
  if (contains_whitespace(token)) return PastedServers{token};

  // The lowered copy serves only comparison. The parsers get `token` itself, because paths and
  // queries are case-sensitive.
  const std::string lower = ascii_lower(token);
  if (lower.starts_with("https://") || lower.starts_with("http://")) {
    TRY_ASSIGN(std::string address, parse_subscription_url(token));
    return PastedSubscription{std::move(address)};
  }
  if (const auto separator = lower.find("://"); separator != std::string::npos) {
    // A view into `lower`, which therefore has to stay alive until resolve_subscription_link
    // returns.
    const std::string_view scheme = std::string_view(lower).substr(0, separator);
    if (is_client_link_scheme(scheme)) {
      TRY_ASSIGN(std::string address, resolve_subscription_link(token, scheme));
      return PastedSubscription{std::move(address)};
    }
  }
  return PastedServers{token};
}

std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_trimmed_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

Result<ImportedProfiles> read_pasted_servers(std::string_view text) {
  ImportedProfiles servers;
  std::optional<std::string_view> only_line;
  std::size_t lines = 0;
  for_each_trimmed_line(text, [&](std::string_view line) {
    // Counting goes on past the first line, so `only_line` is the sole line only when `lines` ends
    // at 1.
    if (++lines == 1) only_line = line;
  });
  // The count is tested first because `only_line` is empty when there are no lines.
  if (lines == 1 && only_line->find("://") != std::string_view::npos && !looks_like_json_document(*only_line)) {
    TRY_ASSIGN(ParsedLink link, parse_share_link(*only_line));
    servers.profiles.push_back(std::move(link.profile));
  } else {
    TRY_ASSIGN(servers, parse_subscription_body(text));
  }
  // The single-link branch has added a profile by now, so only the body reader can arrive here
  // with none.
  if (servers.profiles.empty()) return std::unexpected(no_servers_error(std::move(servers), kNoServersInText));
  return servers;
}

Subscription new_subscription(std::string_view address) {
  Subscription subscription;
  subscription.id = Uuid::random_v4();
  subscription.name = subscription_name_from_url(address);
  subscription.url = std::string(address);
  return subscription;
}

}  // namespace vpn_core
