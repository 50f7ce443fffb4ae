#include "core/import/hysteria2_link.h"

#include "core/base/result.h"
#include "core/import/link_fields.h"
#include "core/import/link_url.h"
#include "core/import/share_link.h"

namespace vpn_core {

Result<void> parse_hysteria2_link(std::string_view link, Profile& profile) {
  TRY_ASSIGN(LinkUrl && parsed, parse_link_url(link));  // the parsed link stays where it was returned
  const LinkUrlParts& url = parsed.parts;
  const std::uint16_t port = url.port.value_or(kHysteria2DefaultPort);
  std::string auth = percent_decode_text(url.username);
  if (!url.password.empty()) {
    auth += ':';
    auth += percent_decode_text(url.password);
  }
  if (auth.empty()) return std::unexpected(errors::ProfileParse{"в ссылке нет ключа авторизации"});
  const LinkQueryParams& params = parsed.params;
  if (const auto obfs = params.find("obfs"); obfs && *obfs != "none") {
    return std::unexpected(errors::UnsupportedProtocol{"Hysteria 2 с обфускацией salamander"});
  }

  begin_link_profile(profile, link);
  profile.name = link_profile_name(url.fragment, parsed.address, port);
  StreamSettings& stream = profile.stream;
  stream.network = Network::Hysteria;
  stream.security = Security::Tls;
  stream.alpn = split_alpn(params.find("alpn"));
  if (stream.alpn.empty()) stream.alpn.emplace_back("h3");
  copy_query_param(params, "sni", stream.sni);
  if (!stream.sni) copy_query_param(params, "peer", stream.sni);
  copy_query_param(params, "fp", stream.fingerprint);
  if (const auto pin = params.find("pinsha256")) stream.pinned_peer_cert_sha256 = remove_char(*pin, ':');
  profile.protocol = Hysteria{std::move(auth)};
  profile.address = std::move(parsed.address);
  profile.port = port;
  return {};
}

}  // namespace vpn_core
