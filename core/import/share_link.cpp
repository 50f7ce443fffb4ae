#include "core/import/share_link.h"

#include <algorithm>

#include "core/base/char_prefix.h"
#include "core/base/go_address.h"
#include "core/base/text.h"
#include "core/import/hysteria2_link.h"
#include "core/import/import_errors.h"
#include "core/import/ss_link.h"
#include "core/import/vless_trojan_link.h"
#include "core/import/vmess_link.h"
#include "core/storage/server_host.h"

namespace vpn_core {
namespace {

// The link's kind by its scheme; `out` is a default-constructed result.
Result<void> parse_link_into(std::string_view text, ParsedLink& out) {
  const std::string_view link = trim_whitespace(text);
  const std::size_t separator = link.find("://");
  if (separator == std::string_view::npos) return std::unexpected(errors::ProfileParse{"в ссылке нет схемы «://»"});
  const std::string_view scheme = link.substr(0, separator);
  const std::string_view body = link.substr(separator + 3);
  const auto is = [&](std::string_view name) { return equals_ignoring_ascii_case(scheme, name); };

  if (is("vless")) return parse_vless_or_trojan(link, "vless", out);
  if (is("trojan")) return parse_vless_or_trojan(link, "trojan", out);
  if (is("vmess")) return parse_vmess_link(body, link, out.profile);
  if (is("ss")) return parse_ss_link(body, link, out.profile);
  if (is("hysteria2") || is("hy2")) return parse_hysteria2_link(link, out.profile);
  return std::unexpected(errors::UnsupportedProtocol{quoted_input(ascii_lower(scheme))});
}

// The server as the core reads what the program writes for it: dialled_host, then the core's address reader. An
// address that dialled_host refuses is refused when the profile connects, as before.
Result<void> refuse_unreadable_dialled_host(std::string_view address) {
  const auto host = dialled_host(address);
  if (!host) return {};
  return refuse_unreadable_server(core_address_text(*host));
}

}  // namespace

bool has_share_link_scheme(std::string_view line) {
  line = trim_whitespace(line);
  const std::size_t separator = line.find("://");
  if (separator == std::string_view::npos) return false;
  const std::string_view scheme = line.substr(0, separator);
  return std::ranges::any_of(kShareLinkSchemes,
                             [scheme](std::string_view known) { return equals_ignoring_ascii_case(scheme, known); });
}

void begin_link_profile(Profile& profile, std::string_view link) {
  profile.id = Uuid::random_v4();
  profile.source_link.emplace(link);
}

Result<ParsedLink> parse_share_link(std::string_view text) {
  // Filled where it stands and returned by name, so that the profile (about a kilobyte) is never moved.
  Result<ParsedLink> result(std::in_place);
  if (auto parsed = parse_link_into(text, *result); !parsed) {
    result = std::unexpected(std::move(parsed).error());
  } else if (auto readable = refuse_unreadable_dialled_host(result->profile.address); !readable) {
    result = std::unexpected(std::move(readable).error());
  }
  return result;
}

}  // namespace vpn_core
