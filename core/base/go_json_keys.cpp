#include "core/base/go_json_keys.h"

#include <string>

namespace vpn_core {
namespace {

constexpr std::string_view kLongS = "\xC5\xBF";       // U+017F, folds onto "s"
constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A, folds onto "k"

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the text with the ASCII name letter case aside, reading the Kelvin sign as "k" and, when `long_s` is
// set, the long s as "s".
bool matches(std::string_view text, std::string_view name, bool long_s) {
  // Each letter of the name takes one to three bytes of the text.
  if (text.size() < name.size() || text.size() > 3 * name.size()) return false;
  std::size_t at = 0;
  for (const char expected : name) {
    const char wanted = lower(expected);
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(kKelvin)) {
      if (wanted != 'k') return false;
      at += kKelvin.size();
    } else if (long_s && rest.starts_with(kLongS)) {
      if (wanted != 's') return false;
      at += kLongS.size();
    } else {
      if (rest.empty() || lower(rest.front()) != wanted) return false;
      ++at;
    }
  }
  return at == text.size();
}

Json& field_of_kind(Json& object, std::string_view field, Json empty) {
  Json* member = find_field(object, field);
  if (!member) member = &(object[std::string(field)] = empty);
  if (member->type() != empty.type()) *member = std::move(empty);
  return *member;
}

}  // namespace

bool is_field_key(std::string_view key, std::string_view field) { return matches(key, field, true); }

// strings.ToLower leaves the long s as it is (it is a lower-case letter), and lowers the Kelvin sign to "k".
bool lowers_to(std::string_view text, std::string_view word) { return matches(text, word, false); }

std::vector<std::string> field_keys(const Json& object, std::string_view field) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  for (const auto& [key, value] : object.items()) {
    if (is_field_key(key, field)) keys.push_back(key);
  }
  return keys;
}

const Json* find_field(const Json& object, std::string_view field) {
  if (!object.is_object()) return nullptr;
  const Json* last = nullptr;
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (is_field_key(member.key(), field)) last = &member.value();
  }
  return last;
}

Json* find_field(Json& object, std::string_view field) {
  return const_cast<Json*>(find_field(static_cast<const Json&>(object), field));
}

const std::string* find_text_field(const Json& object, std::string_view field) {
  const Json* value = find_field(object, field);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::vector<std::string> erase_field(Json& object, std::string_view field) {
  std::vector<std::string> keys = field_keys(object, field);
  for (const std::string& key : keys) object.erase(key);
  return keys;
}

std::vector<std::string> set_field(Json& object, std::string_view field, Json value) {
  std::vector<std::string> others = erase_field(object, field);
  std::erase(others, field);
  object[std::string(field)] = std::move(value);
  return others;
}

Json& field_object(Json& object, std::string_view field) { return field_of_kind(object, field, Json::object()); }

Json& field_array(Json& object, std::string_view field) { return field_of_kind(object, field, Json::array()); }

}  // namespace vpn_core
