#pragma once
// Writes JSON text token by token, in exactly the layout of the pretty and compact writers of core/base/json.h,
// without building a JSON tree first. The profile store writes its large documents this way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace vpn_core {

class JsonTextWriter {
 public:
  JsonTextWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next object member; its value follows.
  void key(std::string_view name);

  void string(std::string_view text);
  void optional_string(const std::optional<std::string>& text);
  void number(std::uint64_t value);
  void boolean(bool value);
  void null();
  // A generic value, written by the library's own serializer at the current depth.
  void value(const Json& value);

 private:
  void open(char bracket);
  void close(char bracket);
  // Separator and indentation before a member or element.
  void next_item();
  void before_value();
  void string_token(std::string_view text);

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> first_in_level_;
};

}  // namespace vpn_core
