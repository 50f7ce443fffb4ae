/*
 * Turns parser events into a tree held in `root_`, with `stack_` pointing at the containers still
 * open, innermost last. Scalars go through put, containers through open and close, and both attach
 * values with place. A callback that returns false stops the parser, and the error it stored is
 * what result hands out.
 */
#include "core/base/json_tree_builder.h"

namespace vpn_core {

JsonError describe_json_parse_error(std::string_view text, std::size_t byte, const nlohmann::json::exception& error) {
  // The library's own message without the quoted input ("; last read: '...'") and without its position prefix.
  std::string message = error.what();
  if (const auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
  if (const auto quoted = message.find("; last read"); quoted != std::string::npos) message.erase(quoted);
  // The library's overflow message quotes the number, so it is replaced as a whole.
  if (error.id == 406 || message.starts_with("number overflow")) message = "number out of range";
  return JsonError{std::move(message), json_position_after(text, byte)};
}

bool JsonTreeBuilder::null() { return put(Json(nullptr)); }
bool JsonTreeBuilder::boolean(bool value) { return put(Json(value)); }
bool JsonTreeBuilder::number_integer(number_integer_t value) { return put(Json(value)); }
bool JsonTreeBuilder::number_unsigned(number_unsigned_t value) { return put(Json(value)); }
bool JsonTreeBuilder::number_float(number_float_t value, const string_t&) { return put(Json(value)); }
bool JsonTreeBuilder::string(string_t& value) { return put(Json(std::move(value))); }
bool JsonTreeBuilder::binary(binary_t&) { return fail("binary values are not JSON"); }

bool JsonTreeBuilder::start_object(std::size_t) { return open(Json::object()); }

bool JsonTreeBuilder::key(string_t& name) {
  Json& object = *stack_.back();
  // Has to be checked here: emplace in place would silently keep the first value and drop the
  // second.
  if (object.contains(name)) return fail("duplicate key in an object");
  pending_key_ = std::move(name);
  return true;
}

bool JsonTreeBuilder::end_object() { return close(); }
bool JsonTreeBuilder::start_array(std::size_t) { return open(Json::array()); }
bool JsonTreeBuilder::end_array() { return close(); }

bool JsonTreeBuilder::parse_error(std::size_t byte, const std::string&, const nlohmann::json::exception& error) {
  error_ = describe_json_parse_error(text_, byte, error);
  return false;
}

// Moves the tree or the error out, so it can be taken once. It does not check complete().
std::expected<Json, JsonError> JsonTreeBuilder::result() && {
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(root_);
}

bool JsonTreeBuilder::fail(std::string message) {
  error_ = JsonError{std::move(message), std::nullopt};
  return false;
}

Json* JsonTreeBuilder::place(Json value) {
  if (stack_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Json& parent = *stack_.back();
  if (parent.is_array()) {
    // Growing the array may move its elements, but `stack_` stays valid: only the innermost
    // container grows, and its earlier children are already closed.
    parent.push_back(std::move(value));
    return &parent.back();
  }
  // The key event has set `pending_key_` just before; the move uses it up, and the next key event
  // sets it again.
  auto [it, inserted] = parent.emplace(std::move(pending_key_), std::move(value));
  return &it.value();
}

bool JsonTreeBuilder::put(Json value) {
  place(std::move(value));
  // With nothing open the value was the root, so a bare scalar is complete at once.
  complete_ = stack_.empty();
  return true;
}

bool JsonTreeBuilder::open(Json container) {
  // The size is taken before the push: with an outer depth of 0, 128 nested containers pass and
  // the 129th fails.
  if (outer_depth_ + stack_.size() >= kJsonMaxDepth) return fail("recursion limit exceeded");
  stack_.push_back(place(std::move(container)));
  return true;
}

bool JsonTreeBuilder::close() {
  // Only the pointer is dropped; the container has been in its parent since open.
  stack_.pop_back();
  complete_ = stack_.empty();
  return true;
}

}  // namespace vpn_core
