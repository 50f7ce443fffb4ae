#include "core/base/json.h"

#include <algorithm>
#include <vector>

namespace vpn_core {
namespace {

JsonPosition position_of_byte(std::string_view text, std::size_t byte) {
  // nlohmann reports the 1-based count of bytes read when the error was found.
  const std::size_t end = std::min(byte, text.size());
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

// The library's own message without the quoted input ("; last read: '...'") and without its position prefix.
std::string describe_parse_error(const nlohmann::json::exception& error) {
  std::string message = error.what();
  if (const auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
  if (const auto quoted = message.find("; last read"); quoted != std::string::npos) message.erase(quoted);
  if (error.id == 406 || message.starts_with("number overflow")) return "number out of range";
  return message;
}

// Builds the document while enforcing the limits the library does not: depth and unique keys.
class StrictDomBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictDomBuilder(std::string_view text) : text_(text) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    Json& object = *stack_.back();
    if (object.contains(name)) return fail("duplicate key in an object");
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t byte, const std::string&, const nlohmann::json::exception& error) override {
    error_ = JsonError{describe_parse_error(error), position_of_byte(text_, byte)};
    return false;
  }

  std::expected<Json, JsonError> result() && {
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(root_);
  }

 private:
  bool fail(std::string message) {
    error_ = JsonError{std::move(message), std::nullopt};
    return false;
  }

  // Places a finished value into its parent and returns where it now lives.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    auto [it, inserted] = parent.emplace(std::move(pending_key_), std::move(value));
    return &it.value();
  }

  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= kJsonMaxDepth) return fail("recursion limit exceeded");
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  Json root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::optional<JsonError> error_;
};

template <typename Value>
std::string dump(const Value& value, int indent) {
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
  StrictDomBuilder builder(text);
  try {
    Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(JsonError{describe_parse_error(error), std::nullopt});
  }
  return std::move(builder).result();
}

std::string to_pretty_json(const OrderedJson& value) { return dump(value, 2); }
std::string to_pretty_json(const Json& value) { return dump(value, 2); }
std::string to_compact_json(const OrderedJson& value) { return dump(value, -1); }
std::string to_compact_json(const Json& value) { return dump(value, -1); }

}  // namespace vpn_core
