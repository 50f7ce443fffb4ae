/*
 * Reads typed values out of a JSON object and turns a missing key or a wrong type into a
 * JsonError. Access starts at JsonFields::of, which proves the value is an object; the getters
 * then look the key up and pass what they find to the json_as_ converters. Errors made here carry
 * no position, since a parsed value no longer knows where it stood.
 */
#include "core/base/json_fields.h"

namespace vpn_core {

std::string json_type_description(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    // The library keeps negative and non-negative integers as different types; messages do not
    // tell them apart.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

JsonError invalid_type(const Json& found, std::string_view expected) {
  return JsonError{"invalid type: " + json_type_description(found) + ", expected " + std::string(expected), {}};
}

std::expected<std::string, JsonError> json_as_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, JsonError> json_as_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<JsonFields, JsonError> JsonFields::of(const Json& value, std::string_view what) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, what));
  // Only the address is kept, so the value must outlive the JsonFields and a temporary must not be
  // passed.
  return JsonFields(value);
}

// The pointer leads into the object itself and lasts only as long as that element. A key holding
// null is found; nullptr means the key is missing.
const Json* JsonFields::find(std::string_view key) const {
  const auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

const Json* JsonFields::find_value(std::string_view key) const {
  const Json* field = find(key);
  return field && !field->is_null() ? field : nullptr;
}

// Null counts as present here, so required_string reports it as an invalid type, not as a missing
// field.
std::expected<const Json*, JsonError> JsonFields::required(std::string_view key) const {
  const Json* field = find(key);
  if (!field) return std::unexpected(JsonError{"missing field `" + std::string(key) + "`", {}});
  return field;
}

std::expected<std::string, JsonError> JsonFields::required_string(std::string_view key) const {
  auto field = required(key);
  if (!field) return std::unexpected(field.error());
  return json_as_string(**field);
}

std::expected<std::optional<std::string>, JsonError> JsonFields::optional_string(std::string_view key) const {
  const Json* field = find_value(key);
  // Absence is a success holding an empty optional; the error side is kept for a value of the
  // wrong type.
  if (!field) return std::optional<std::string>{};
  auto text = json_as_string(*field);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>{std::move(*text)};
}

std::expected<bool, JsonError> JsonFields::required_bool(std::string_view key) const {
  auto field = required(key);
  if (!field) return std::unexpected(field.error());
  return json_as_bool(**field);
}

std::expected<std::vector<std::string>, JsonError> JsonFields::string_list(std::string_view key) const {
  const Json* field = find(key);
  // Uses find rather than find_value so that null reaches the array check and is refused.
  if (!field) return std::vector<std::string>{};
  if (!field->is_array()) return std::unexpected(invalid_type(*field, "a sequence"));
  std::vector<std::string> items;
  items.reserve(field->size());
  for (const Json& item : *field) {
    auto text = json_as_string(item);
    // One item that is not a string fails the whole list; no partial list is returned.
    if (!text) return std::unexpected(text.error());
    items.push_back(std::move(*text));
  }
  return items;
}

}  // namespace vpn_core
