#pragma once
// Strict JSON reading and the two written forms the program uses.
//
// Outside input is parsed by parse_json, which refuses what the lenient defaults of the JSON library accept or
// report unsafely: a byte-order mark, a key repeated in one object, nesting deeper than a fixed limit, numbers out
// of range, trailing text and ill-formed UTF-8. Its messages never quote the input.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {

// Generic documents keep their keys in ascending byte order; records are written in declared key order.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct JsonPosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

// The line and column (both from 1) of the last of the first `bytes` bytes of `text`: where a reader that has
// read that many bytes stands. Columns count bytes.
JsonPosition json_position_after(std::string_view text, std::size_t bytes);

struct JsonError {
  std::string message;
  std::optional<JsonPosition> position;

  // The message, followed by " at line L column C" when the position is known.
  std::string text() const;
};

inline constexpr std::size_t kJsonMaxDepth = 128;

std::expected<Json, JsonError> parse_json(std::string_view text);

// Pretty form: two-space indent, no final line break. Compact form: no white space. Both write UTF-8 unescaped
// and replace ill-formed UTF-8 with U+FFFD rather than failing.
std::string to_pretty_json(const OrderedJson& value);
std::string to_pretty_json(const Json& value);
std::string to_compact_json(const OrderedJson& value);
std::string to_compact_json(const Json& value);

// A JSON array of the texts (strings, views or C strings), in order.
Json json_text_list(const auto& texts) {
  Json list = Json::array();
  for (const auto& text : texts) list.push_back(std::string(text));
  return list;
}

}  // namespace vpn_core
