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
  TRY_ASSIGN(LinkUrl && parsed, parse_link_url(link));  // the parsed link stays where it was returned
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
  TRY_ASSIGN(stream.network, parse_network(params.find("type").value_or("")));
  if (const auto security = params.find("security")) {
    TRY_ASSIGN(stream.security, parse_security_word(*security));
  } else {
    stream.security = default_security;
  }
  copy_query_param(params, "path", stream.path);
  copy_query_param(params, "servicename", stream.service_name);
  if (!stream.service_name && stream.network == Network::Grpc) stream.service_name = stream.path;
  copy_query_param(params, "host", stream.host);
  copy_query_param(params, "headertype", stream.header_type);
  if (stream.header_type == "none") stream.header_type.reset();
  copy_query_param(params, "mode", stream.mode);
  copy_query_param(params, "authority", stream.authority);
  copy_query_param(params, "extra", stream.extra);
  copy_query_param(params, "sni", stream.sni);
  if (!stream.sni) copy_query_param(params, "peer", stream.sni);
  stream.alpn = split_alpn(params.find("alpn"));
  copy_query_param(params, "fp", stream.fingerprint);
  copy_query_param(params, "ech", stream.ech_config_list);
  copy_query_param(params, "pcs", stream.pinned_peer_cert_sha256);
  copy_query_param(params, "vcn", stream.verify_peer_cert_by_name);
  copy_query_param(params, "pbk", stream.public_key);
  copy_query_param(params, "sid", stream.short_id);
  copy_query_param(params, "spx", stream.spider_x);
  copy_query_param(params, "pqv", stream.mldsa65_verify);

  profile.address = std::move(parsed.address);
  profile.port = *url.port;
  return {};
}

}  // namespace vpn_core
