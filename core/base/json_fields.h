#pragma once
// Typed access to the fields of a JSON object read from a kept file or a command argument, with messages in the
// style of the reader: "missing field `id`", "invalid type: null, expected a string". Keys the record does not
// define are simply never asked for. No message quotes the value it refused.

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace vpn_core {

// "a string", "null", "floating point", ... : what the reader found, for "invalid type" messages.
std::string json_type_description(const Json& value);

JsonError invalid_type(const Json& found, std::string_view expected);

std::expected<std::string, JsonError> json_as_string(const Json& value);
std::expected<bool, JsonError> json_as_bool(const Json& value);

// An integer within the range of T; fractions, negative numbers and larger numbers are refused.
template <std::unsigned_integral T>
std::expected<T, JsonError> json_as_unsigned(const Json& value, std::string_view type_name) {
  if (!value.is_number_unsigned() && !value.is_number_integer()) return std::unexpected(invalid_type(value, type_name));
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return std::unexpected(JsonError{"invalid value: negative integer, expected " + std::string(type_name), {}});
  }
  const auto number = value.get<std::uint64_t>();
  if (number > std::numeric_limits<T>::max()) {
    return std::unexpected(JsonError{"invalid value: integer out of range, expected " + std::string(type_name), {}});
  }
  return static_cast<T>(number);
}

class JsonFields {
 public:
  // Fails with "invalid type: ..., expected <what>" unless the value is an object.
  static std::expected<JsonFields, JsonError> of(const Json& value, std::string_view what);

  const Json* find(std::string_view key) const;
  // Present and not null.
  const Json* find_value(std::string_view key) const;

  std::expected<const Json*, JsonError> required(std::string_view key) const;
  std::expected<std::string, JsonError> required_string(std::string_view key) const;
  // Missing or null read as absent.
  std::expected<std::optional<std::string>, JsonError> optional_string(std::string_view key) const;
  std::expected<bool, JsonError> required_bool(std::string_view key) const;

  template <std::unsigned_integral T>
  std::expected<T, JsonError> required_unsigned(std::string_view key, std::string_view type_name) const {
    auto field = required(key);
    if (!field) return std::unexpected(field.error());
    return json_as_unsigned<T>(**field, type_name);
  }

  template <std::unsigned_integral T>
  std::expected<std::optional<T>, JsonError> optional_unsigned(std::string_view key, std::string_view type_name) const {
    const Json* field = find_value(key);
    if (!field) return std::optional<T>{};
    auto number = json_as_unsigned<T>(*field, type_name);
    if (!number) return std::unexpected(number.error());
    return std::optional<T>{*number};
  }

  // An array of strings; a missing key reads as empty, null is refused.
  std::expected<std::vector<std::string>, JsonError> string_list(std::string_view key) const;

 private:
  explicit JsonFields(const Json& object) : object_(&object) {}
  const Json* object_;
};

}  // namespace vpn_core
