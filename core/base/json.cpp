/*
 * Reads JSON by feeding the library's parser events to a JsonTreeBuilder, which holds either the
 * tree or the first error, and writes it through one shared dump helper. Positions in messages are
 * worked out by counting bytes and line breaks from the start of the text.
 */
#include "core/base/json.h"

#include <algorithm>

#include "core/base/json_tree_builder.h"

namespace vpn_core {
namespace {

template <typename Value>
std::string dump(const Value& value, int indent) {
  // With the default handler the library would throw on ill-formed UTF-8. A negative indent
  // selects the form without line breaks.
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string JsonError::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
}

std::expected<Json, JsonError> parse_json(std::string_view text) {
  // The library skips a byte-order mark silently; a kept file with one is not valid JSON for us.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(JsonError{"expected value", JsonPosition{1, 1}});
  JsonTreeBuilder builder(text);
  try {
    // `true` makes trailing text an error and `false` keeps comments illegal. The returned flag is
    // not needed, as the builder remembers a failure.
    Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(JsonError{describe_json_parse_error(text, 0, error).message, std::nullopt});
  }
  return std::move(builder).result();
}

std::string to_pretty_json(const OrderedJson& value) { return dump(value, 2); }
std::string to_pretty_json(const Json& value) { return dump(value, 2); }
std::string to_compact_json(const OrderedJson& value) { return dump(value, -1); }
std::string to_compact_json(const Json& value) { return dump(value, -1); }

JsonPosition json_position_after(std::string_view text, std::size_t bytes) {
  const std::size_t end = std::min(bytes, text.size());
  JsonPosition position{1, 0};
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

}  // namespace vpn_core
