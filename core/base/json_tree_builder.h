#pragma once
// Builds a JSON tree from the parser's events while enforcing the limits the JSON library does not: a key may
// occur only once in an object, and nesting stops at kJsonMaxDepth. parse_json builds whole documents with it;
// a streaming reader can hand it the events of one value at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace vpn_core {

// The library's parse error as our message, without the input it quotes, with its position in `text`.
JsonError describe_json_parse_error(std::string_view text, std::size_t byte, const nlohmann::json::exception& error);

class JsonTreeBuilder : public nlohmann::json_sax<Json> {
 public:
  // outer_depth: how deeply the value the builder sees is nested in the document, for the depth limit.
  explicit JsonTreeBuilder(std::string_view text, std::size_t outer_depth = 0)
      : text_(text), outer_depth_(outer_depth) {}

  bool null() override;
  bool boolean(bool value) override;
  bool number_integer(number_integer_t value) override;
  bool number_unsigned(number_unsigned_t value) override;
  bool number_float(number_float_t value, const string_t&) override;
  bool string(string_t& value) override;
  bool binary(binary_t&) override;
  bool start_object(std::size_t) override;
  bool key(string_t& name) override;
  bool end_object() override;
  bool start_array(std::size_t) override;
  bool end_array() override;
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::json::exception& error) override;

  // The value is complete: its last event has been seen.
  bool complete() const { return complete_; }
  std::expected<Json, JsonError> result() &&;

 private:
  bool fail(std::string message);
  Json* place(Json value);
  bool put(Json value);
  bool open(Json container);
  bool close();

  std::string_view text_;
  std::size_t outer_depth_;
  Json root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::optional<JsonError> error_;
  bool complete_ = false;
};

}  // namespace vpn_core
