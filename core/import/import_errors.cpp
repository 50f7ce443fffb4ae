#include "core/import/import_errors.h"

#include <fmt/format.h>

#include "core/base/char_prefix.h"
#include "core/base/go_address.h"

namespace vpn_core {

Result<void> refuse_unreadable_server(std::string_view host) {
  if (is_dialable_host(host)) return {};
  return std::unexpected(profile_parse_error(
      fmt::format("адрес сервера «{}» ядро не сможет прочитать как IP-адрес или имя", quoted_input(host))));
}

std::string refusal_reason(const CoreError& refusal) {
  if (const auto* malformed = refusal.get_if<errors::ProfileParse>()) return malformed->text;
  return refusal.message();
}

std::string skipped_with_reason(std::string_view count_label, std::uint64_t skipped,
                                const std::optional<CoreError>& first_refusal) {
  std::string note = fmt::format("{} {}", count_label, skipped);
  if (first_refusal) {
    note += fmt::format("; {}: {}", skipped == 1 ? "причина" : "первая причина", refusal_reason(*first_refusal));
  }
  return note;
}

CoreError no_servers_error(ImportedProfiles&& read, const NoServersWording& wording) {
  if (read.skipped == 1 && read.first_refusal && wording.postscript.empty()) return std::move(*read.first_refusal);
  std::string text = read.skipped == 0
                         ? std::string(wording.no_entries)
                         : fmt::format("{} ({})", wording.none_readable,
                                       skipped_with_reason(wording.count_label, read.skipped, read.first_refusal));
  text += wording.postscript;
  return wording.error(std::move(text));
}

}  // namespace vpn_core
