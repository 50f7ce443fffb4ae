// The reader of a profile's JSON form, shared by profiles.json and the page (record_text.h writes it).

#include <utility>

#include "core/base/json_fields.h"
#include "core/base/result.h"
#include "core/storage/profile.h"

namespace vpn_core {
namespace {

std::expected<Uuid, JsonError> read_uuid(const Json& value) {
  TRY_ASSIGN(const std::string text, json_as_string(value));
  auto uuid = Uuid::parse(text);
  if (!uuid) return std::unexpected(JsonError{"invalid value: expected a UUID", {}});
  return *uuid;
}

std::expected<ProtocolSettings, JsonError> read_protocol(const Json& value) {
  TRY_ASSIGN(const JsonFields fields, JsonFields::of(value, "a protocol object"));
  TRY_ASSIGN(const Json* kind_value, fields.required("kind"));
  TRY_ASSIGN(const std::string kind, json_as_string(*kind_value));
  if (kind == "vless") {
    Vless vless;
    TRY_ASSIGN(vless.id, fields.required_string("id"));
    TRY_ASSIGN(vless.flow, fields.optional_string("flow"));
    TRY_ASSIGN(vless.encryption, fields.optional_string("encryption"));
    return vless;
  }
  if (kind == "vmess") {
    Vmess vmess;
    TRY_ASSIGN(vmess.id, fields.required_string("id"));
    TRY_ASSIGN(vmess.alter_id, fields.required_unsigned<std::uint32_t>("alterId", "u32"));
    TRY_ASSIGN(vmess.security, fields.required_string("security"));
    return vmess;
  }
  if (kind == "trojan") {
    Trojan trojan;
    TRY_ASSIGN(trojan.password, fields.required_string("password"));
    return trojan;
  }
  if (kind == "shadowsocks") {
    Shadowsocks shadowsocks;
    TRY_ASSIGN(shadowsocks.method, fields.required_string("method"));
    TRY_ASSIGN(shadowsocks.password, fields.required_string("password"));
    return shadowsocks;
  }
  if (kind == "hysteria") {
    Hysteria hysteria;
    TRY_ASSIGN(hysteria.auth, fields.required_string("auth"));
    return hysteria;
  }
  return std::unexpected(
      JsonError{"unknown variant, expected one of `vless`, `vmess`, `trojan`, `shadowsocks`, `hysteria`", {}});
}

template <typename Enum>
std::expected<Enum, JsonError> read_word(const JsonFields& fields, std::string_view key, Enum fallback,
                                         std::optional<Enum> (*from_word)(std::string_view),
                                         std::string_view expected_words) {
  const Json* value = fields.find(key);
  if (!value) return fallback;
  TRY_ASSIGN(const std::string word, json_as_string(*value));
  if (auto parsed = from_word(word)) return *parsed;
  return std::unexpected(JsonError{"unknown variant, expected one of " + std::string(expected_words), {}});
}

std::expected<StreamSettings, JsonError> read_stream(const Json& value) {
  TRY_ASSIGN(const JsonFields fields, JsonFields::of(value, "a stream object"));
  StreamSettings stream;
  TRY_ASSIGN(stream.network, read_word(fields, "network", Network::Tcp, network_from_word,
                                       "`tcp`, `ws`, `grpc`, `http`, `httpupgrade`, `xhttp`, `hysteria`"));
  TRY_ASSIGN(stream.security,
             read_word(fields, "security", Security::None, security_from_word, "`none`, `tls`, `reality`"));
  TRY_ASSIGN(stream.host, fields.optional_string("host"));
  TRY_ASSIGN(stream.path, fields.optional_string("path"));
  TRY_ASSIGN(stream.service_name, fields.optional_string("serviceName"));
  TRY_ASSIGN(stream.header_type, fields.optional_string("headerType"));
  TRY_ASSIGN(stream.mode, fields.optional_string("mode"));
  TRY_ASSIGN(stream.authority, fields.optional_string("authority"));
  TRY_ASSIGN(stream.extra, fields.optional_string("extra"));
  TRY_ASSIGN(stream.sni, fields.optional_string("sni"));
  TRY_ASSIGN(stream.alpn, fields.string_list("alpn"));
  TRY_ASSIGN(stream.fingerprint, fields.optional_string("fingerprint"));
  TRY_ASSIGN(stream.ech_config_list, fields.optional_string("echConfigList"));
  TRY_ASSIGN(stream.pinned_peer_cert_sha256, fields.optional_string("pinnedPeerCertSha256"));
  TRY_ASSIGN(stream.verify_peer_cert_by_name, fields.optional_string("verifyPeerCertByName"));
  TRY_ASSIGN(stream.public_key, fields.optional_string("publicKey"));
  TRY_ASSIGN(stream.short_id, fields.optional_string("shortId"));
  TRY_ASSIGN(stream.spider_x, fields.optional_string("spiderX"));
  TRY_ASSIGN(stream.mldsa65_verify, fields.optional_string("mldsa65Verify"));
  return stream;
}

}  // namespace

std::expected<Profile, JsonError> profile_from_json(const Json& value) {
  TRY_ASSIGN(const JsonFields fields, JsonFields::of(value, "a profile object"));
  Profile profile;
  TRY_ASSIGN(const Json* id, fields.required("id"));
  TRY_ASSIGN(profile.id, read_uuid(*id));
  TRY_ASSIGN(profile.name, fields.required_string("name"));
  TRY_ASSIGN(profile.address, fields.required_string("address"));
  TRY_ASSIGN(profile.port, fields.required_unsigned<std::uint16_t>("port", "u16"));
  TRY_ASSIGN(const Json* protocol, fields.required("protocol"));
  TRY_ASSIGN(profile.protocol, read_protocol(*protocol));
  TRY_ASSIGN(const Json* stream, fields.required("stream"));
  TRY_ASSIGN(profile.stream, read_stream(*stream));
  TRY_ASSIGN(profile.source_link, fields.optional_string("sourceLink"));
  if (const Json* subscription = fields.find_value("subscriptionId")) {
    TRY_ASSIGN(profile.subscription_id, read_uuid(*subscription));
  }
  if (const Json* template_value = fields.find_value("template")) profile.template_ = *template_value;
  return profile;
}

}  // namespace vpn_core
