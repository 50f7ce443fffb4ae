/*
 * Turns a parsed Xray JSON value into profiles. import_xray_json hands one element at a time to
 * import_element, which picks an outbound, finds the server and user objects inside it, and then
 * reads address, port, protocol and stream settings from them. The lookup helpers take and return
 * nullable pointers into the caller's JSON, so lookups can be nested without checks in between,
 * and that JSON has to stay alive and unchanged meanwhile. A refusal travels up as an error Result
 * and costs only the element it came from.
 */
#include "core/import/xray_import.h"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "core/base/char_prefix.h"
#include "core/base/go_address.h"
#include "core/base/log.h"
#include "core/base/result.h"
#include "core/base/skip_log.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/import/decimal.h"
#include "core/import/import_errors.h"
#include "core/import/link_fields.h"

namespace vpn_core {
namespace {

// Lower-case words, because is_importable_outbound lowers the input before comparing. Keep the
// list in step with the branches of read_protocol: a word added only here would be picked by
// choose_outbound and then refused there.
constexpr std::array<std::string_view, 5> kImportableProtocols = {"vless", "vmess", "trojan", "shadowsocks",
                                                                  "hysteria"};

// The member of an object, or nullptr when the value is no object or lacks the key.
const Json* member(const Json* object, std::string_view key) {
  // Accepting nullptr is what lets calls nest: member(member(a, "x"), "y") gives nullptr as soon
  // as one step is missing.
  if (!object || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// A member that must be an object to be of use; anything else reads as missing.
const Json* object_member(const Json* object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

// The member of the first key that is present.
const Json* first_present(const Json* object, std::string_view key, std::string_view fallback_key) {
  // Presence alone decides, not usefulness: a first key holding JSON null still hides the fallback
  // key.
  const Json* value = member(object, key);
  return value ? value : member(object, fallback_key);
}

std::optional<std::string> text_of(const Json* object, std::string_view key) {
  return json_scalar_text(member(object, key));
}

// The first element of an array that has one.
const Json* first_element(const Json* value) {
  // The emptiness test has to come before front(), which is undefined on an empty array.
  return value && value->is_array() && !value->empty() ? &value->front() : nullptr;
}

// The view points into the JSON string itself. A missing or non-string value reads as an empty
// word.
std::string_view string_or_empty(const Json* value) {
  return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view{};
}

Result<const Json*> choose_outbound(const Json& element) {
  if (!element.is_object()) return std::unexpected(profile_parse_error("в конфиге нет списка outbounds"));
  // An element with its own "protocol" is taken as a bare outbound without checking the word;
  // read_protocol refuses an unknown one later.
  if (element.contains("protocol")) return &element;
  const Json* outbounds = member(&element, "outbounds");
  if (!outbounds || !outbounds->is_array()) {
    return std::unexpected(profile_parse_error("в конфиге нет списка outbounds"));
  }
  // An importable outbound tagged exactly "proxy" wins over earlier ones: with a vless tagged "a"
  // followed by a trojan tagged "proxy", the trojan is chosen.
  for (const Json& outbound : *outbounds) {
    const Json* tag = member(&outbound, "tag");
    if (tag && tag->is_string() && *tag == "proxy" && is_importable_outbound(outbound)) return &outbound;
  }
  // With no usable "proxy" tag, list order decides, and entries with other protocols are passed
  // over.
  for (const Json& outbound : *outbounds) {
    if (is_importable_outbound(outbound)) return &outbound;
  }
  return std::unexpected(profile_parse_error("в конфиге нет исходящего подключения с поддерживаемым протоколом"));
}

// The server entry of the outbound's settings: the first of "vnext" or, without "vnext", of "servers"; the
// settings themselves in the flat form.
const Json* server_object(const Json* settings) {
  if (!settings || !settings->is_object()) return nullptr;
  // The core dials a flat "address" when there is one and drops the lists beside it.
  if (const Json* flat = member(settings, "address"); flat && !flat->is_null()) return settings;
  // The presence of "vnext" decides even if it is empty; "servers" is then not consulted, and the
  // settings object itself is returned.
  const Json* list = settings->contains("vnext") ? member(settings, "vnext") : member(settings, "servers");
  if (const Json* first = first_element(list)) return first;
  return settings;
}

Result<std::string> required_text(const Json* user, std::string_view protocol, std::string_view key) {
  if (auto text = text_of(user, key)) return std::move(*text);
  return std::unexpected(
      profile_parse_error("в конфиге " + std::string(protocol) + " нет поля «" + std::string(key) + "»"));
}

Result<ProtocolSettings> read_protocol(std::string_view word, const Json& outbound, const Json* user) {
  if (word == "vless") {
    TRY_ASSIGN(std::string id, required_text(user, word, "id"));
    std::optional<std::string> encryption = text_of(user, "encryption");
    // An explicit "none" in any letter case is stored like a missing value, so both spellings give
    // the same profile.
    if (encryption && equals_ignoring_ascii_case(*encryption, "none")) encryption.reset();
    return Vless{std::move(id), text_of(user, "flow"), std::move(encryption)};
  }
  if (word == "vmess") {
    TRY_ASSIGN(std::string id, required_text(user, word, "id"));
    const auto alter_id = json_unsigned(member(user, "alterId"));
    // The range test precedes the cast, so 4294967296 becomes 0 by choice and not by truncation.
    // Missing and negative values give 0 as well.
    const bool fits = alter_id && *alter_id <= std::numeric_limits<std::uint32_t>::max();
    return Vmess{std::move(id), fits ? static_cast<std::uint32_t>(*alter_id) : 0u,
                 text_of(user, "security").value_or("auto")};
  }
  if (word == "trojan") {
    TRY_ASSIGN(std::string password, required_text(user, word, "password"));
    return Trojan{std::move(password)};
  }
  if (word == "shadowsocks") {
    TRY_ASSIGN(std::string method, required_text(user, word, "method"));
    TRY_ASSIGN(std::string password, required_text(user, word, "password"));
    return Shadowsocks{ascii_lower(method), std::move(password)};
  }
  if (word == "hysteria") {
    // The key is searched in order: the stream's hysteriaSettings, then "auth" and finally
    // "password" of the user object. A blank string counts as absent, so the search goes on past
    // it.
    const Json* hysteria = member(member(&outbound, "streamSettings"), "hysteriaSettings");
    auto auth = text_of(hysteria, "auth");
    if (!auth) auth = text_of(user, "auth");
    if (!auth) auth = text_of(user, "password");
    if (!auth) return std::unexpected(profile_parse_error("в конфиге hysteria нет ключа авторизации"));
    return Hysteria{std::move(*auth)};
  }
  // Reached by bare outbounds, whose protocol choose_outbound does not check; a protocol that is
  // no string arrives here as an empty word.
  return std::unexpected(errors::UnsupportedProtocol{quoted_input(word)});
}

// Relies on out.network being set already and reads only the settings block that belongs to it.
// Absent fields stay unset instead of failing the import.
void read_transport(const Json* stream, StreamSettings& out) {
  switch (out.network) {
    case Network::Tcp: {
      const Json* header = object_member(first_present(stream, "tcpSettings", "rawSettings"), "header");
      const Json* type = member(header, "type");
      if (!type || !type->is_string() || *type != "http") break;
      out.header_type = "http";
      const Json* request = member(header, "request");
      // Both the path and the Host header may be a string or an array; of ["/a", "/b"] only "/a"
      // is kept.
      out.path = json_first_text(member(request, "path"));
      out.host = json_first_text(member(member(request, "headers"), "Host"));
      break;
    }
    case Network::Ws:
    case Network::HttpUpgrade: {
      const Json* settings = member(stream, out.network == Network::Ws ? "wsSettings" : "httpupgradeSettings");
      out.path = text_of(settings, "path");
      out.host = text_of(settings, "host");
      // The direct "host" field takes precedence; the "Host" entry among the headers is only a
      // fallback.
      if (!out.host) out.host = json_first_text(member(member(settings, "headers"), "Host"));
      break;
    }
    case Network::Grpc: {
      const Json* settings = member(stream, "grpcSettings");
      out.service_name = text_of(settings, "serviceName");
      out.authority = text_of(settings, "authority");
      const Json* multi = member(settings, "multiMode");
      // The type test guards get<bool>(), which throws on a value of another type. A string "true"
      // therefore leaves the mode unset.
      if (multi && multi->is_boolean() && multi->get<bool>()) out.mode = "multi";
      break;
    }
    case Network::Http: {
      const Json* settings = member(stream, "httpSettings");
      out.path = text_of(settings, "path");
      out.host = json_first_text(member(settings, "host"));
      break;
    }
    case Network::Xhttp: {
      const Json* settings = first_present(stream, "xhttpSettings", "splithttpSettings");
      out.path = text_of(settings, "path");
      out.host = text_of(settings, "host");
      out.mode = text_of(settings, "mode");
      if (const Json* extra = object_member(settings, "extra")) out.extra = to_compact_json(*extra);
      break;
    }
    case Network::Hysteria:
      break;
  }
}

std::vector<std::string> read_alpn(const Json* alpn) {
  if (!alpn) return {};
  if (alpn->is_string()) return split_alpn(alpn->get_ref<const std::string&>());
  std::vector<std::string> pieces;
  if (alpn->is_array()) {
    for (const Json& element : *alpn) {
      // Elements without usable text are dropped one by one: ["h2", "", null, "http/1.1"] gives
      // "h2" and "http/1.1".
      if (auto text = json_scalar_text(&element)) pieces.push_back(std::move(*text));
    }
  }
  return pieces;
}

void read_security(const Json* stream, StreamSettings& out) {
  if (out.security == Security::Tls) {
    const Json* tls = member(stream, "tlsSettings");
    out.sni = text_of(tls, "serverName");
    out.alpn = read_alpn(member(tls, "alpn"));
    out.fingerprint = text_of(tls, "fingerprint");
    out.ech_config_list = text_of(tls, "echConfigList");
    out.pinned_peer_cert_sha256 = text_of(tls, "pinnedPeerCertSha256");
    out.verify_peer_cert_by_name = text_of(tls, "verifyPeerCertByName");
  } else if (out.security == Security::Reality) {
    const Json* reality = member(stream, "realitySettings");
    out.sni = text_of(reality, "serverName");
    out.fingerprint = text_of(reality, "fingerprint");
    // "password" is preferred over "publicKey" for the same field; a blank "password" reads as
    // absent and lets "publicKey" through.
    out.public_key = text_of(reality, "password");
    if (!out.public_key) out.public_key = text_of(reality, "publicKey");
    out.short_id = text_of(reality, "shortId");
    out.spider_x = text_of(reality, "spiderX");
    out.mldsa65_verify = text_of(reality, "mldsa65Verify");
  }
}

Result<StreamSettings> read_stream(const Json& outbound) {
  const Json* stream = object_member(&outbound, "streamSettings");
  StreamSettings out;
  if (!stream) return out;
  // Network and security must be parsed before the two readers run, since these branch on
  // out.network and out.security. An unreadable word ends the import of the element.
  TRY_ASSIGN(out.network, parse_network(string_or_empty(member(stream, "network"))));
  TRY_ASSIGN(out.security, parse_security_word(string_or_empty(member(stream, "security"))));
  read_transport(stream, out);
  read_security(stream, out);
  return out;
}

Result<Profile> import_element(const Json& element) {
  TRY_ASSIGN(const Json* outbound, choose_outbound(element));
  const std::optional<std::string> remarks = text_of(&element, "remarks");
  const Json* protocol = member(outbound, "protocol");
  const std::string word =
      protocol && protocol->is_string() ? ascii_lower(protocol->get_ref<const std::string&>()) : std::string{};

  const Json* server = server_object(member(outbound, "settings"));
  const Json* users = member(server, "users");
  // Credentials come from the first user if there is a list of them, otherwise from the server
  // object itself, where they stand beside the address.
  const Json* user = users && users->is_array() && !users->empty() ? &users->front() : server;

  auto address = text_of(server, "address");
  if (!address) return std::unexpected(profile_parse_error("не указан адрес сервера"));
  // The server as the core dials it: "[ 203.0.113.5 ]" is 203.0.113.5.
  *address = std::string(core_address_text(*address));
  // Tested again because the text was rewritten after the first check.
  if (address->empty()) return std::unexpected(profile_parse_error("не указан адрес сервера"));
  TRY(refuse_unreadable_server(*address));
  const auto port = json_unsigned(member(server, "port"));
  // Numbers and strings such as "443" both pass through json_unsigned; refusing 0 and 65536 here
  // keeps the narrowing to 16 bits below lossless.
  if (!port || *port < 1 || *port > 65535) return std::unexpected(profile_parse_error("не указан порт сервера"));

  Profile profile;
  TRY_ASSIGN(profile.protocol, read_protocol(word, *outbound, user));
  TRY_ASSIGN(profile.stream, read_stream(*outbound));
  profile.id = Uuid::random_v4();
  profile.port = static_cast<std::uint16_t>(*port);
  profile.name = remarks ? *remarks : *address + ":" + std::to_string(profile.port);
  profile.address = std::move(*address);
  // Only an element with an "outbounds" key is kept as a template; a bare outbound gets none. The
  // copy is needed because "remarks" is erased while the input stays untouched.
  if (element.contains("outbounds")) {
    Json document = element;
    document.erase("remarks");
    profile.template_ = std::move(document);
  }
  return profile;
}

}  // namespace

std::optional<std::string> json_scalar_text(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) {
    const std::string_view text = trim_whitespace(value->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  if (value->is_number()) return value->dump();
  return std::nullopt;
}

std::optional<std::string> json_first_text(const Json* value) {
  // Only the first element is looked at: ["", "a"] gives nothing, as the blank text is not
  // skipped.
  if (value && value->is_array()) return value->empty() ? std::nullopt : json_scalar_text(&value->front());
  return json_scalar_text(value);
}

std::optional<std::uint64_t> json_unsigned(const Json* value) {
  if (!value) return std::nullopt;
  // The parser stores non-negative integers as unsigned; the signed branch below handles the rest
  // and refuses negatives. A fraction such as 443.0 is neither kind nor a string, so it gives
  // nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  if (!value->is_string()) return std::nullopt;
  return parse_decimal_u64(trim_whitespace(value->get_ref<const std::string&>()));
}

bool is_importable_outbound(const Json& outbound) {
  const Json* protocol = member(&outbound, "protocol");
  if (!protocol || !protocol->is_string()) return false;
  const std::string word = ascii_lower(protocol->get_ref<const std::string&>());
  for (std::string_view importable : kImportableProtocols) {
    if (word == importable) return true;
  }
  return false;
}

ImportedProfiles import_xray_json(const Json& value) {
  ImportedProfiles result;
  SkipLog skips("vpn_core::xray_import", "конфиги из подписки пропущены");
  const auto import_one = [&](const Json& element, std::size_t index) {
    auto profile = import_element(element);
    if (profile) {
      result.profiles.push_back(std::move(*profile));
      return;
    }
    // count_one() is called for every refusal, also those not logged here, so that log_the_rest()
    // can report the remainder.
    if (skips.count_one()) {
      log::target("vpn_core::xray_import")
          ->warn("конфиг из подписки пропущен err={} index={}", profile.error().message(), index);
    }
    // The error is moved out last, after the log call has read its message.
    result.skip(std::move(profile).error());
  };
  // A value that is neither array nor object yields an empty result, with nothing counted as
  // skipped.
  if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) import_one(value[index], index);
  } else if (value.is_object()) {
    import_one(value, 0);
  }
  skips.log_the_rest();
  return result;
}

}  // namespace vpn_core
