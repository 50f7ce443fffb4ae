/*
 * Turns the loosely typed arguments of one page call into typed values or a refusal text. CallArgs
 * holds unparsed text, a parsed object or neither, and parses when first asked. Each ArgReader
 * method fetches its value through required, which settles raw payloads and missing keys, and then
 * checks the type itself. The first problem ends the reading, and refuse adds the key and the
 * command to its reason.
 */
#include "desktop/command_args.h"

#include <fmt/format.h>

#include "core/base/json_fields.h"
#include "desktop/command_texts.h"

namespace orvane {
namespace {

using vpn_core::Json;

// Returns the bare reason; the calling reader knows the key and passes it through refuse.
std::expected<vpn_core::Uuid, std::string> read_uuid(const Json& value) {
  if (!value.is_string()) return std::unexpected(vpn_core::invalid_type(value, "a UUID string").message);
  auto id = vpn_core::Uuid::parse(value.get_ref<const std::string&>());
  if (!id) return std::unexpected(std::string("invalid value: expected a UUID"));
  return *id;
}

}  // namespace

CallArgs CallArgs::from_text(std::string text) {
  CallArgs args;
  args.text_ = std::move(text);
  return args;
}

CallArgs CallArgs::object(Json arguments) {
  CallArgs args;
  // Any other JSON value is dropped, which leaves the call raw.
  if (arguments.is_object()) args.arguments_ = std::move(arguments);
  return args;
}

CallArgs CallArgs::raw() { return CallArgs(); }

// Parses at the first call and keeps the result in mutable members without a lock, so despite the
// const one CallArgs must not be asked from two threads at once.
const std::optional<Json>& CallArgs::arguments() const {
  if (text_) {
    auto parsed = vpn_core::parse_json(*text_);
    if (parsed && parsed->is_object()) arguments_ = std::move(*parsed);
    // Cleared whether or not the text parsed, so bad text is tried once and the call stays raw
    // from then on.
    text_.reset();
  }
  return arguments_;
}

bool CallArgs::is_raw() const { return !arguments(); }

// The pointer leads into the stored object and is valid only while this CallArgs lives and is not
// changed.
const Json* CallArgs::find(std::string_view key) const {
  const auto& object = arguments();
  if (!object) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

ArgRefusal ArgReader::refuse(std::string_view key, std::string_view reason) const {
  return ArgRefusal{fmt::format(kArgRefusalText, key, command_, reason)};
}

ArgResult<const Json*> ArgReader::required(std::string_view key) const {
  // Asked before find, which returns nullptr for a raw payload as well as for a missing key; the
  // two have different reasons.
  if (args_.is_raw()) {
    return std::unexpected(refuse(key, fmt::format(kRawPayloadReason, command_, key)));
  }
  const Json* value = args_.find(key);
  if (!value) return std::unexpected(refuse(key, fmt::format(kMissingKeyReason, command_, key)));
  return value;
}

ArgResult<std::optional<vpn_core::Uuid>> ArgReader::optional_id(std::string_view key) const {
  // A raw payload skips this shortcut and is refused by required; otherwise it would pass for an
  // absent id.
  if (!args_.is_raw()) {
    const Json* value = args_.find(key);
    if (!value || value->is_null()) return std::optional<vpn_core::Uuid>{};
  }
  auto value = required(key);
  if (!value) return std::unexpected(std::move(value).error());
  auto id = read_uuid(**value);
  if (!id) return std::unexpected(refuse(key, id.error()));
  return std::optional(*id);
}

ArgResult<vpn_core::Uuid> ArgReader::required_id(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(std::move(value).error());
  auto id = read_uuid(**value);
  if (!id) return std::unexpected(refuse(key, id.error()));
  return *id;
}

ArgResult<std::string> ArgReader::required_text(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(std::move(value).error());
  if (!(*value)->is_string()) return std::unexpected(refuse(key, vpn_core::invalid_type(**value, "a string").message));
  return (*value)->get<std::string>();
}

ArgResult<std::vector<vpn_core::Uuid>> ArgReader::required_ids(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(std::move(value).error());
  if (!(*value)->is_array()) return std::unexpected(refuse(key, vpn_core::invalid_type(**value, "a sequence").message));
  std::vector<vpn_core::Uuid> ids;
  ids.reserve((*value)->size());
  // One bad element refuses the whole list. Order and duplicates are kept, and an empty array
  // gives an empty list.
  for (const Json& element : **value) {
    auto id = read_uuid(element);
    if (!id) return std::unexpected(refuse(key, id.error()));
    ids.push_back(*id);
  }
  return ids;
}

ArgResult<vpn_core::CoreKind> ArgReader::required_core_kind(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(std::move(value).error());
  // A wrong type and an unknown word are refused separately: 5 fails here, while a string such as
  // "other" fails at the lookup below.
  if (!(*value)->is_string()) {
    return std::unexpected(refuse(key, vpn_core::invalid_type(**value, "`xray` or `sing-box`").message));
  }
  auto kind = vpn_core::core_kind_from_text((*value)->get_ref<const std::string&>());
  if (!kind) return std::unexpected(refuse(key, "unknown variant, expected `xray` or `sing-box`"));
  return *kind;
}

ArgResult<vpn_core::AppSettings> ArgReader::required_settings(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(std::move(value).error());
  auto settings = vpn_core::settings_from_json(**value);
  // The reason comes from the settings reader itself; refuse only puts the key and the command
  // around it.
  if (!settings) return std::unexpected(refuse(key, settings.error().text()));
  return *settings;
}

}  // namespace orvane
