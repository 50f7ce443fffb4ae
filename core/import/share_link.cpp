#include "core/import/share_link.h"

#include "core/base/text.h"
#include "core/import/hysteria2_link.h"
#include "core/import/ss_link.h"
#include "core/import/vless_trojan_link.h"
#include "core/import/vmess_link.h"

namespace vpn_core {
namespace {

Result<ParsedLink> without_warnings(Result<Profile> profile) {
  if (!profile) return std::unexpected(std::move(profile).error());
  return ParsedLink{std::move(*profile), {}};
}

}  // namespace

Profile new_link_profile(std::string_view link) {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.source_link = std::string(link);
  return profile;
}

Result<ParsedLink> parse_share_link(std::string_view text) {
  const std::string_view link = trim_whitespace(text);
  const std::size_t separator = link.find("://");
  if (separator == std::string_view::npos) return std::unexpected(errors::ProfileParse{"в ссылке нет схемы «://»"});
  const std::string scheme = ascii_lower(link.substr(0, separator));
  const std::string_view body = link.substr(separator + 3);

  if (scheme == "vless" || scheme == "trojan") return parse_vless_or_trojan(link, scheme);
  if (scheme == "vmess") return without_warnings(parse_vmess_link(body, link));
  if (scheme == "ss") return without_warnings(parse_ss_link(body, link));
  if (scheme == "hysteria2" || scheme == "hy2") return without_warnings(parse_hysteria2_link(link));
  return std::unexpected(errors::UnsupportedProtocol{scheme});
}

}  // namespace vpn_core
