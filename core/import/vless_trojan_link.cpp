#include "core/import/vless_trojan_link.h"

#include "core/base/log.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/import/link_fields.h"
#include "core/import/link_url.h"

namespace vpn_core {
namespace {

void warn_insecure(std::vector<std::string>& warnings, const std::string& name) {
  log::target("vpn_core::profile")->warn("{} profile={:?}", kInsecureLinkWarning, name);
  warnings.emplace_back(kInsecureLinkWarning);
}

}  // namespace

Result<void> parse_vless_or_trojan(std::string_view link, std::string_view kind, ParsedLink& out) {
  TRY_ASSIGN(LinkUrl parsed, parse_link_url(link));
  const LinkUrlParts& url = parsed.parts;
  if (!url.port) return std::unexpected(errors::ProfileParse{"в ссылке не указан порт"});
  std::string user = percent_decode_text(url.username);
  if (user.empty()) {
    return std::unexpected(errors::ProfileParse{"в ссылке нет идентификатора пользователя или пароля"});
  }
  const LinkQueryParams& params = parsed.params;
  const auto param = [&](LinkQueryKey key) { return query_param(params, key); };

  Profile& profile = out.profile;
  begin_link_profile(profile, link);
  profile.name = link_profile_name(url.fragment, parsed.address, *url.port);
  if (query_flag(params, "allowinsecure") || query_flag(params, "insecure")) warn_insecure(out.warnings, profile.name);

  Security default_security = Security::None;
  if (kind == "vless") {
    auto encryption = param("encryption");
    if (encryption && equals_ignoring_ascii_case(*encryption, "none")) encryption.reset();
    profile.protocol = Vless{std::move(user), param("flow"), std::move(encryption)};
  } else if (kind == "trojan") {
    profile.protocol = Trojan{std::move(user)};
    default_security = Security::Tls;
  } else {
    return std::unexpected(errors::UnsupportedProtocol{std::string(kind)});
  }

  StreamSettings& stream = profile.stream;
  TRY_ASSIGN(stream.network, parse_network(param("type").value_or("")));
  if (const auto security = params.find("security")) {
    TRY_ASSIGN(stream.security, parse_security_word(*security));
  } else {
    stream.security = default_security;
  }
  stream.path = param("path");
  stream.service_name = param("servicename");
  if (!stream.service_name && stream.network == Network::Grpc) stream.service_name = stream.path;
  stream.host = param("host");
  stream.header_type = param("headertype");
  if (stream.header_type == "none") stream.header_type.reset();
  stream.mode = param("mode");
  stream.authority = param("authority");
  stream.extra = param("extra");
  stream.sni = param("sni");
  if (!stream.sni) stream.sni = param("peer");
  stream.alpn = split_alpn(param("alpn"));
  stream.fingerprint = param("fp");
  stream.ech_config_list = param("ech");
  stream.pinned_peer_cert_sha256 = param("pcs");
  stream.verify_peer_cert_by_name = param("vcn");
  stream.public_key = param("pbk");
  stream.short_id = param("sid");
  stream.spider_x = param("spx");
  stream.mldsa65_verify = param("pqv");

  profile.address = std::move(parsed.address);
  profile.port = *url.port;
  return {};
}

}  // namespace vpn_core
