#pragma once
// JSON with the comments that Xray's own configuration reader accepts: "//" or "#" to the end of the line and
// "/* */", anywhere outside strings, the start of the text included. Nothing else is relaxed: trailing commas,
// single quotes and the rest stay errors of the strict reader. Only providers' Xray configurations are read this
// way; the program's own files keep parse_json.

#include <expected>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace vpn_core {

// The text with every comment outside strings replaced by spaces, its line breaks kept, so that every other byte
// stays where it was and the strict reader's positions still point into the original. A block comment without
// its "*/" fails with "unterminated comment" at the position of its "/*".
std::expected<std::string, JsonError> blank_json_comments(std::string_view text);

// parse_json of the text with its comments blanked.
std::expected<Json, JsonError> parse_json_with_comments(std::string_view text);

// The text from its first byte that is neither JSON white space nor part of a comment: what decides whether a
// text is a JSON document. Empty when nothing else is left (an unterminated block comment included).
std::string_view skip_json_space_and_comments(std::string_view text);

// Whether the text reads as a JSON document rather than as lines: an object or an array begins once white space
// and comments are passed.
inline bool looks_like_json_document(std::string_view text) {
  const std::string_view content = skip_json_space_and_comments(text);
  return content.starts_with('{') || content.starts_with('[');
}

}  // namespace vpn_core
