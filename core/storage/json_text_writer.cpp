#include "core/storage/json_text_writer.h"

#include <charconv>

#include "core/base/text.h"

namespace vpn_core {
namespace {

constexpr unsigned kIndentStep = 2;

bool needs_escape(std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace

void JsonTextWriter::next_item() {
  if (first_in_level_.empty()) return;
  if (!first_in_level_.back()) out_.push_back(',');
  first_in_level_.back() = false;
  if (pretty_) {
    out_.push_back('\n');
    out_.append(first_in_level_.size() * kIndentStep, ' ');
  }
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
  first_in_level_.push_back(true);
}

void JsonTextWriter::close(char bracket) {
  const bool empty = first_in_level_.back();
  first_in_level_.pop_back();
  if (!empty && pretty_) {
    out_.push_back('\n');
    out_.append(first_in_level_.size() * kIndentStep, ' ');
  }
  out_.push_back(bracket);
}

void JsonTextWriter::begin_object() { open('{'); }
void JsonTextWriter::end_object() { close('}'); }
void JsonTextWriter::begin_array() { open('['); }
void JsonTextWriter::end_array() { close(']'); }

void JsonTextWriter::key(std::string_view name) {
  next_item();
  string_token(name);
  out_.append(pretty_ ? ": " : ":");
  after_key_ = true;
}

void JsonTextWriter::string(std::string_view text) {
  before_value();
  string_token(text);
}

void JsonTextWriter::string_token(std::string_view text) {
  if (!needs_escape(text) && is_valid_utf8(text)) {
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
  serializer.dump(value, pretty_, false, kIndentStep, static_cast<unsigned>(first_in_level_.size() * kIndentStep));
}

}  // namespace vpn_core
