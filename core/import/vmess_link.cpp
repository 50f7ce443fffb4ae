#include "core/import/vmess_link.h"

#include <array>

#include "core/base/base64.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/import/link_fields.h"
#include "core/import/share_link.h"

namespace vpn_core {
namespace {

CoreError parse_error(std::string text) { return errors::ProfileParse{std::move(text)}; }

// The keys a VMess link is read by.
enum Key : std::size_t { Add, Port, Id, Ps, Net, Type, Path, Host, Tls, Sni, Alpn, Fp, Aid, Scy, KeyCount };
constexpr std::array<std::string_view, KeyCount> kKeys = {"add",  "port", "id",  "ps",   "net", "type", "path",
                                                          "host", "tls",  "sni", "alpn", "fp",  "aid",  "scy"};

// The text of one value as vmess_field reads it.
std::optional<std::string> field_text(const Json& value) {
  if (value.is_string()) {
    const std::string_view trimmed = trim_whitespace(value.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

// Reads the document and keeps only the texts of the top-level keys above, without building it: a link's JSON is
// parsed for a dozen short fields. The grammar and the depth limit are those of parse_json; a repeated key is
// allowed here and its last value counts, as links in the wild repeat keys.
class FieldCollector : public nlohmann::json_sax<Json> {
 public:
  std::array<std::optional<std::string>, KeyCount> fields;

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override {
    if (const auto key = wanted_key()) {
      const std::string_view trimmed = trim_whitespace(value);
      fields[*key] = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    }
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    key_ = KeyCount;
    if (depth_ == 1 && root_is_object_) {
      for (std::size_t i = 0; i < KeyCount; ++i) {
        if (kKeys[i] == name) key_ = i;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

 private:
  // The key whose value is being read, when that value is a direct member of the root object.
  std::optional<std::size_t> wanted_key() const {
    if (depth_ != 1 || !root_is_object_ || key_ == KeyCount) return std::nullopt;
    return key_;
  }
  bool scalar(const Json& value) {
    if (const auto key = wanted_key()) fields[*key] = field_text(value);
    return true;
  }
  bool open(bool object) {
    if (depth_ >= kJsonMaxDepth) return false;
    if (const auto key = wanted_key()) fields[*key].reset();  // an object or array member counts as absent
    if (depth_ == 0) root_is_object_ = object;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool root_is_object_ = false;
  std::size_t key_ = KeyCount;
};

std::optional<std::array<std::optional<std::string>, KeyCount>> collect_fields(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the library would skip a byte-order mark
  FieldCollector collector;
  try {
    if (!Json::sax_parse(text, &collector, nlohmann::json::input_format_t::json, true, false)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return std::move(collector.fields);
}

}  // namespace

std::optional<std::string> vmess_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return field_text(*it);
}

Result<Profile> parse_vmess_link(std::string_view body, std::string_view link) {
  const auto decoded = decode_base64_text(body);
  if (!decoded) return std::unexpected(parse_error("тело vmess-ссылки не является base64"));
  auto collected = collect_fields(*decoded);
  if (!collected) {
    // Only a refused document gets here; the strict reader describes the fault without quoting it.
    const auto document = parse_json(*decoded);
    const std::string reason = document ? "недопустимая структура" : document.error().text();
    return std::unexpected(parse_error("тело vmess-ссылки не JSON: " + reason));
  }
  auto& fields = *collected;

  if (!fields[Add]) return std::unexpected(parse_error("в vmess-ссылке нет поля «add»"));
  const auto port = fields[Port] ? parse_port_number(*fields[Port]) : std::nullopt;
  if (!port) return std::unexpected(parse_error("в vmess-ссылке некорректный порт"));
  if (!fields[Id]) return std::unexpected(parse_error("в vmess-ссылке нет поля «id»"));

  Profile profile = new_link_profile(link);
  if (fields[Ps]) {
    profile.name = std::move(*fields[Ps]);
  } else {
    profile.name = *fields[Add] + ":" + std::to_string(*port);
  }

  StreamSettings& stream = profile.stream;
  TRY_ASSIGN(stream.network, parse_network(fields[Net].value_or("")));
  const bool grpc = stream.network == Network::Grpc;
  if (auto& type = fields[Type]) {
    if (grpc) {
      stream.mode = std::move(type);
    } else if (*type != "none") {
      stream.header_type = std::move(type);
    }
  }
  stream.path = std::move(fields[Path]);
  if (grpc) stream.service_name = stream.path;
  stream.host = std::move(fields[Host]);
  TRY_ASSIGN(stream.security, parse_security_word(fields[Tls].value_or("")));
  stream.sni = std::move(fields[Sni]);
  stream.alpn = split_alpn(fields[Alpn]);
  stream.fingerprint = std::move(fields[Fp]);

  const std::uint32_t alter_id = fields[Aid] ? parse_u32_number(*fields[Aid]).value_or(0) : 0;
  profile.protocol = Vmess{std::move(*fields[Id]), alter_id, fields[Scy].value_or("auto")};
  profile.address = std::move(*fields[Add]);
  profile.port = *port;
  return profile;
}

}  // namespace vpn_core
