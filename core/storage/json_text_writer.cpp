#include "core/storage/json_text_writer.h"

#include <array>
#include <charconv>

#include "core/base/text.h"

namespace vpn_core {
namespace {

constexpr unsigned kIndentStep = 2;

// Bytes that a string can hold as they are: printable ASCII but the quote and the backslash. Anything else
// (control characters, and every byte of a multi-byte character, which must then be checked as UTF-8) goes the
// slow way.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// The length of the text's leading run of plain bytes.
std::size_t plain_prefix(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && kPlain[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

bool needs_escape(std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace

void JsonTextWriter::line_break() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * kIndentStep, ' ');
}

void JsonTextWriter::next_item() {
  if (depth_ == 0) return;
  if (!first_in_level_) out_.push_back(',');
  first_in_level_ = false;
  if (pretty_) line_break();
}

void JsonTextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  next_item();
}

void JsonTextWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  ++depth_;
  first_in_level_ = true;
}

void JsonTextWriter::close(char bracket) {
  const bool empty = first_in_level_;
  --depth_;
  if (!empty && pretty_) line_break();
  out_.push_back(bracket);
  first_in_level_ = false;
}

void JsonTextWriter::begin_object() { open('{'); }
void JsonTextWriter::end_object() { close('}'); }
void JsonTextWriter::begin_array() { open('['); }
void JsonTextWriter::end_array() { close(']'); }

void JsonTextWriter::key(std::string_view name) {
  next_item();
  out_.push_back('"');
  out_.append(name);
  out_.append(pretty_ ? "\": " : "\":");
  after_key_ = true;
}

void JsonTextWriter::string(std::string_view text) {
  before_value();
  string_token(text);
}

void JsonTextWriter::string_token(std::string_view text) {
  if (plain_prefix(text) == text.size() || (!needs_escape(text) && is_valid_utf8(text))) {
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
    return;
  }
  // Escapes and the replacement of ill-formed UTF-8 exactly as the library writes them.
  out_.append(to_compact_json(Json(std::string(text))));
}

void JsonTextWriter::optional_string(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

void JsonTextWriter::uuid(const Uuid& id) {
  before_value();
  const std::array<char, 36> text = id.text();
  out_.push_back('"');
  out_.append(text.data(), text.size());
  out_.push_back('"');
}

void JsonTextWriter::number(std::uint64_t value) {
  before_value();
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
}

void JsonTextWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonTextWriter::null() {
  before_value();
  out_.append("null");
}

void JsonTextWriter::value(const Json& value) {
  before_value();
  nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char, std::string>(out_), ' ',
                                                nlohmann::json::error_handler_t::replace);
  serializer.dump(value, pretty_, false, kIndentStep, depth_ * kIndentStep);
}

}  // namespace vpn_core
