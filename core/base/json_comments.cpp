#include "core/base/json_comments.h"

#include <utility>

namespace vpn_core {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// Whether a comment begins at `start`, and one past its last byte: a line comment ("//" or "#") ends before its
// line break, a block comment after its "*/" (npos when it has none).
struct CommentEnd {
  bool comment = false;
  std::size_t end = std::string_view::npos;
};

CommentEnd line_comment(std::string_view text, std::size_t body) {
  std::size_t end = body;
  while (end < text.size() && !is_line_break(text[end])) ++end;
  return {true, end};
}

CommentEnd comment_at(std::string_view text, std::size_t start) {
  if (text[start] == '#') return line_comment(text, start + 1);
  if (text[start] != '/' || start + 1 >= text.size()) return {};
  if (text[start + 1] == '/') return line_comment(text, start + 2);
  if (text[start + 1] != '*') return {};
  const std::size_t close = text.find("*/", start + 2);
  return {true, close == std::string_view::npos ? std::string_view::npos : close + 2};
}

// At the "/*" that opens the comment.
JsonError unterminated_comment(std::string_view text, std::size_t start) {
  return JsonError{"unterminated comment", json_position_after(text, start + 1)};
}

// Blanks the comments of `text` into `out`, which is left empty when there is none, so that a document without
// comments (most are) is read where it stands.
std::expected<void, JsonError> blank_comments_into(std::string_view text, std::string& out) {
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    const CommentEnd comment = comment_at(text, i);
    if (!comment.comment) continue;
    if (comment.end == std::string_view::npos) return std::unexpected(unterminated_comment(text, i));
    if (out.empty()) out.assign(text);
    for (std::size_t j = i; j < comment.end; ++j) {
      if (!is_line_break(out[j])) out[j] = ' ';
    }
    i = comment.end - 1;
  }
  return {};
}

}  // namespace

std::expected<std::string, JsonError> blank_json_comments(std::string_view text) {
  std::string out;
  if (auto blanked = blank_comments_into(text, out); !blanked) return std::unexpected(std::move(blanked).error());
  if (out.empty()) out.assign(text);
  return out;
}

std::expected<Json, JsonError> parse_json_with_comments(std::string_view text) {
  std::string blanked;
  if (auto done = blank_comments_into(text, blanked); !done) return std::unexpected(std::move(done).error());
  return parse_json(blanked.empty() ? text : std::string_view(blanked));
}

std::string_view skip_json_space_and_comments(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_json_space(text[i])) {
      ++i;
      continue;
    }
    const CommentEnd comment = comment_at(text, i);
    if (!comment.comment) return text.substr(i);
    if (comment.end == std::string_view::npos) return {};
    i = comment.end;
  }
  return {};
}

}  // namespace vpn_core
