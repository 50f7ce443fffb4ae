/*
 * Walks a parsed document depth first and refuses it at the first text value the core would fill
 * from the environment. The walk carries the path to the value it stands on, and that path is
 * turned into a readable place only when a refusal is built. Object keys are not tested, only
 * values.
 */
#include "core/connection/outside_document/environment_values.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/char_prefix.h"
#include "core/base/text.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {
namespace {

constexpr std::string_view kEnvironmentPrefix = "env:";

// The way from the document's top to a value: member keys and element indices.
using Path = std::vector<std::variant<const std::string*, std::size_t>>;

std::string place_of(const Path& path) {
  std::string place;
  for (const auto& step : path) {
    if (const auto* key = std::get_if<const std::string*>(&step)) {
      place = member_place(place, **key);
    } else {
      place = element_place(place, std::get<std::size_t>(step));
    }
  }
  return place;
}

// On a hit the path is left as it stands, so it names the found value; steps are popped only after
// a miss. Both the answer and the path point into the document, which must stay unchanged while
// they are in use.
const std::string* find_environment_value(const Json& value, Path& path) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return reads_environment(text) ? &text : nullptr;
  }
  if (value.is_object()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      path.emplace_back(&member.key());
      if (const std::string* found = find_environment_value(member.value(), path)) return found;
      path.pop_back();
    }
  } else if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      path.emplace_back(index);
      if (const std::string* found = find_environment_value(value[index], path)) return found;
      path.pop_back();
    }
  }
  return nullptr;
}

}  // namespace

// Addresses are read whole, port lists piece by piece after trimming.
bool reads_environment(std::string_view text) {
  // In "443, env:PORT" the piece "443" fails, then " env:PORT" is trimmed and matches. Without a
  // comma, substr takes the whole text and the loop ends after that one test.
  while (true) {
    const auto comma = text.find(',');
    if (trim_whitespace(text.substr(0, comma)).starts_with(kEnvironmentPrefix)) return true;
    if (comma == std::string_view::npos) return false;
    text.remove_prefix(comma + 1);
  }
}

Result<void> refuse_environment_values(const Json& document) {
  Path path;
  const std::string* found = find_environment_value(document, path);
  if (!found) return {};
  return std::unexpected(errors::UnusableProfile{"значение «" + quoted_input(*found) + "» в " +
                                                 quoted_input(place_of(path)) +
                                                 " ядро взяло бы из переменных окружения компьютера — такой конфиг "
                                                 "не запускается"});
}

}  // namespace vpn_core
