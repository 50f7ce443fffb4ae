#include "core/import/vmess_fields.h"

#include <cstdint>
#include <cstring>

#include "core/base/byte_set.h"
#include "core/base/json.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

// The keys packed into one number each with their length (every wanted key is at most four bytes), so that
// finding one is a handful of integer comparisons.
constexpr std::uint64_t packed_key(std::string_view name) {
  std::uint64_t packed = name.size();
  for (const char c : name) packed = packed << 8 | static_cast<unsigned char>(c);
  return packed;
}
constexpr std::array<std::uint64_t, kVmessKeyCount> kPackedKeys = [] {
  std::array<std::uint64_t, kVmessKeyCount> packed{};
  for (std::size_t i = 0; i < kVmessKeyCount; ++i) packed[i] = packed_key(kVmessKeys[i]);
  return packed;
}();

std::optional<std::size_t> key_index(std::string_view name) {
  if (name.size() > 4) return std::nullopt;
  const std::uint64_t packed = packed_key(name);
  for (std::size_t i = 0; i < kVmessKeyCount; ++i) {
    if (kPackedKeys[i] == packed) return i;
  }
  return std::nullopt;
}

std::optional<std::string> string_text(std::string_view value) {
  const std::string_view trimmed = trim_whitespace(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Builds nothing: keeps the texts of the wanted direct members of the root object.
class FieldCollector : public nlohmann::json_sax<Json> {
 public:
  VmessFields fields;

  bool null() override { return other(); }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t value) override { return number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return number(Json(value)); }
  bool string(string_t& value) override {
    if (const auto key = wanted_key()) fields[*key] = string_text(value);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    key_.reset();
    if (depth_ == 1 && root_is_object_) key_ = key_index(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

 private:
  std::optional<std::size_t> wanted_key() const { return depth_ == 1 && root_is_object_ ? key_ : std::nullopt; }
  bool other() {
    if (const auto key = wanted_key()) fields[*key].reset();
    return true;
  }
  bool number(const Json& value) {
    if (const auto key = wanted_key()) fields[*key] = value.dump();
    return true;
  }
  bool open(bool object) {
    if (depth_ >= kJsonMaxDepth) return false;
    other();  // an object or array member counts as absent
    if (depth_ == 0) root_is_object_ = object;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool root_is_object_ = false;
  std::optional<std::size_t> key_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the flat form.
class FlatReader {
 public:
  explicit FlatReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // Fills the fields, all absent on entry; false when the text is not in the flat form (the fields are then
  // partly filled and worth nothing).
  bool read(VmessFields& fields) {
    skip_space();
    if (!take('{')) return false;
    skip_space();
    if (take('}')) return finish();
    std::optional<std::string> ignored;
    while (true) {
      const auto name = plain_string();
      if (!name) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      const auto key = key_index(*name);
      std::optional<std::string>& value = key ? fields[*key] : ignored;
      if (at_ == end_) return false;
      if (*at_ == '"') {
        const auto text = plain_string();
        if (!text) return false;
        if (key) assign_text(value, *text);
      } else if (*at_ == '-' || is_digit(*at_)) {
        if (!number(value)) return false;
      } else if (literal("true") || literal("false") || literal("null")) {
        value.reset();
      } else {
        return false;  // objects, arrays and malformed values go to the library
      }
      skip_space();
      if (take('}')) return finish();
      if (!take(',')) return false;
      skip_space();
    }
  }

 private:
  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ != end_ && is_json_space(*at_)) ++at_;
  }
  bool finish() {
    skip_space();
    return at_ == end_;
  }
  // The rule of string_text, reusing the field's buffer.
  static void assign_text(std::optional<std::string>& field, std::string_view text) {
    const std::string_view trimmed = trim_whitespace(text);
    if (trimmed.empty()) {
      field.reset();
    } else if (field) {
      field->assign(trimmed);
    } else {
      field.emplace(trimmed);
    }
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // A string without escapes and control characters, in valid UTF-8.
  std::optional<std::string_view> plain_string() {
    // 1 marks a byte of a non-ASCII character, 2 one that this reading leaves to the library.
    static constexpr ByteSet kStringByte = [] {
      ByteSet table{};
      for (std::size_t c = 0; c < 0x20; ++c) table[c] = 2;
      table['\\'] = 2;
      for (std::size_t c = 0x80; c < 256; ++c) table[c] = 1;
      return table;
    }();
    if (!take('"')) return std::nullopt;
    const auto* quote = static_cast<const char*>(std::memchr(at_, '"', static_cast<std::size_t>(end_ - at_)));
    if (quote == nullptr) return std::nullopt;
    const std::string_view content(at_, static_cast<std::size_t>(quote - at_));
    const std::uint8_t marks = combined_marks(content, kStringByte);
    if ((marks & 2) != 0) return std::nullopt;
    if ((marks & 1) != 0 && !is_valid_utf8(content)) return std::nullopt;
    at_ = quote + 1;
    return content;
  }
  // JSON's number grammar; only a short integer keeps its text as it stands, anything else is printed by the
  // library as the library reads it.
  bool number(std::optional<std::string>& value) {
    const char* start = at_;
    take('-');
    if (take('0')) {
    } else if (at_ != end_ && is_digit(*at_)) {
      while (at_ != end_ && is_digit(*at_)) ++at_;
    } else {
      return false;
    }
    bool plain_integer = true;
    if (take('.')) {
      plain_integer = false;
      if (at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      plain_integer = false;
      ++at_;
      if (!take('+')) take('-');
      if (at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    const std::string_view token(start, static_cast<std::size_t>(at_ - start));
    if (plain_integer && token.size() <= 18 && token != "-0") {
      value = std::string(token);
      return true;
    }
    const auto parsed = parse_json(token);
    if (!parsed || !parsed->is_number()) return false;
    value = parsed->dump();
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<VmessFields> read_flat_vmess_fields(std::string_view json) {
  std::optional<VmessFields> fields(std::in_place);
  if (!FlatReader(json).read(*fields)) fields.reset();
  return fields;
}

std::optional<VmessFields> read_vmess_fields_by_library(std::string_view json) {
  if (json.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the library would skip a byte-order mark
  FieldCollector collector;
  try {
    if (!Json::sax_parse(json, &collector, nlohmann::json::input_format_t::json, true, false)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return std::move(collector.fields);
}

std::optional<VmessFields> read_vmess_fields(std::string_view json) {
  // Filled in place: the fields are several hundred bytes, not worth moving about.
  std::optional<VmessFields> fields(std::in_place);
  if (!FlatReader(json).read(*fields)) fields = read_vmess_fields_by_library(json);
  return fields;
}

}  // namespace vpn_core
