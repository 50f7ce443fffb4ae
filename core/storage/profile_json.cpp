// The JSON form of a profile, shared by profiles.json and the page.

#include <utility>

#include "core/base/json_fields.h"
#include "core/base/result.h"
#include "core/storage/profile.h"

namespace vpn_core {
namespace {

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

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
  TRY_ASSIGN(stream.network,
             read_word(fields, "network", Network::Tcp, network_from_word,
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

OrderedJson protocol_to_json(const ProtocolSettings& protocol) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = protocol_kind(protocol);
  std::visit(
      [&out](const auto& settings) {
        using T = std::decay_t<decltype(settings)>;
        if constexpr (std::is_same_v<T, Vless>) {
          out["id"] = settings.id;
          out["flow"] = optional_text(settings.flow);
          out["encryption"] = optional_text(settings.encryption);
        } else if constexpr (std::is_same_v<T, Vmess>) {
          out["id"] = settings.id;
          out["alterId"] = settings.alter_id;
          out["security"] = settings.security;
        } else if constexpr (std::is_same_v<T, Trojan>) {
          out["password"] = settings.password;
        } else if constexpr (std::is_same_v<T, Shadowsocks>) {
          out["method"] = settings.method;
          out["password"] = settings.password;
        } else {
          out["auth"] = settings.auth;
        }
      },
      protocol);
  return out;
}

OrderedJson stream_to_json(const StreamSettings& stream) {
  OrderedJson out = OrderedJson::object();
  out["network"] = network_word(stream.network);
  out["security"] = security_word(stream.security);
  out["host"] = optional_text(stream.host);
  out["path"] = optional_text(stream.path);
  out["serviceName"] = optional_text(stream.service_name);
  out["headerType"] = optional_text(stream.header_type);
  out["mode"] = optional_text(stream.mode);
  out["authority"] = optional_text(stream.authority);
  out["extra"] = optional_text(stream.extra);
  out["sni"] = optional_text(stream.sni);
  out["alpn"] = stream.alpn;
  out["fingerprint"] = optional_text(stream.fingerprint);
  out["echConfigList"] = optional_text(stream.ech_config_list);
  out["pinnedPeerCertSha256"] = optional_text(stream.pinned_peer_cert_sha256);
  out["verifyPeerCertByName"] = optional_text(stream.verify_peer_cert_by_name);
  out["publicKey"] = optional_text(stream.public_key);
  out["shortId"] = optional_text(stream.short_id);
  out["spiderX"] = optional_text(stream.spider_x);
  out["mldsa65Verify"] = optional_text(stream.mldsa65_verify);
  return out;
}

OrderedJson profile_to_json(const Profile& profile) {
  OrderedJson out = OrderedJson::object();
  out["id"] = profile.id.to_string();
  out["name"] = profile.name;
  out["address"] = profile.address;
  out["port"] = profile.port;
  out["protocol"] = protocol_to_json(profile.protocol);
  out["stream"] = stream_to_json(profile.stream);
  out["sourceLink"] = optional_text(profile.source_link);
  out["subscriptionId"] = profile.subscription_id ? OrderedJson(profile.subscription_id->to_string()) : OrderedJson();
  // The template's objects are sorted already, so the ordered copy keeps ascending key order.
  if (profile.template_) out["template"] = OrderedJson(*profile.template_);
  return out;
}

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
