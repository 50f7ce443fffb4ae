#include "core/import/vmess_link.h"

#include "core/base/base64.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/import/link_fields.h"
#include "core/import/share_link.h"

namespace vpn_core {
namespace {

CoreError parse_error(std::string text) { return errors::ProfileParse{std::move(text)}; }

}  // namespace

std::optional<std::string> vmess_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) {
    const std::string_view trimmed = trim_whitespace(it->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

Result<Profile> parse_vmess_link(std::string_view body, std::string_view link) {
  const auto decoded = decode_base64_text(body);
  if (!decoded) return std::unexpected(parse_error("тело vmess-ссылки не является base64"));
  auto document = parse_json(*decoded);
  if (!document) return std::unexpected(parse_error("тело vmess-ссылки не JSON: " + document.error().text()));
  const Json& fields = *document;
  const auto field = [&](std::string_view key) { return vmess_field(fields, key); };

  auto address = field("add");
  if (!address) return std::unexpected(parse_error("в vmess-ссылке нет поля «add»"));
  const auto port_text = field("port");
  const auto port = port_text ? parse_port_number(*port_text) : std::nullopt;
  if (!port) return std::unexpected(parse_error("в vmess-ссылке некорректный порт"));
  auto id = field("id");
  if (!id) return std::unexpected(parse_error("в vmess-ссылке нет поля «id»"));

  Profile profile = new_link_profile(link);
  if (auto name = field("ps")) {
    profile.name = std::move(*name);
  } else {
    profile.name = *address + ":" + std::to_string(*port);
  }

  StreamSettings& stream = profile.stream;
  TRY_ASSIGN(stream.network, parse_network(field("net").value_or("")));
  const bool grpc = stream.network == Network::Grpc;
  if (auto type = field("type")) {
    if (grpc) {
      stream.mode = std::move(type);
    } else if (*type != "none") {
      stream.header_type = std::move(type);
    }
  }
  stream.path = field("path");
  if (grpc) stream.service_name = stream.path;
  stream.host = field("host");
  TRY_ASSIGN(stream.security, parse_security_word(field("tls").value_or("")));
  stream.sni = field("sni");
  stream.alpn = split_alpn(field("alpn"));
  stream.fingerprint = field("fp");

  const auto alter_id = field("aid");
  profile.protocol = Vmess{std::move(*id), alter_id ? parse_u32_number(*alter_id).value_or(0) : 0,
                           field("scy").value_or("auto")};
  profile.address = std::move(*address);
  profile.port = *port;
  return profile;
}

}  // namespace vpn_core
