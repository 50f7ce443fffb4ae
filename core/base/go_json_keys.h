#pragma once
// Keys as a Go program reads its JSON configuration: encoding/json matches a key to a struct field exactly or
// ignoring letter case with Unicode simple case folding, so that besides ASCII case "ſ" (U+017F) reads as "s" and
// "K" (U+212A) as "k"; no other character folds onto an ASCII letter. An object that names one field under two
// spellings is decoded into that field twice, in the order of the text. The cores are such programs, and every
// field name of theirs is ASCII; code that removes, replaces or reads a key of a document the cores will read
// matches keys with these functions, never byte for byte.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace vpn_core {

// Whether the key reads as the field (an ASCII name).
bool is_field_key(std::string_view key, std::string_view field);

// Whether Go's strings.ToLower turns the text into the word (ASCII, lower case): the cores read protocol names so.
bool lowers_to(std::string_view text, std::string_view word);

// The keys of an object that read as the field, in the object's order; none for a value that is no object.
std::vector<std::string> field_keys(const Json& object, std::string_view field);

// The member that reads as the field; with several spellings the last in the object's order, as it would be the
// one the decoder keeps of a text or an array. Null for a value that is no object, or without such a key.
const Json* find_field(const Json& object, std::string_view field);
Json* find_field(Json& object, std::string_view field);
// The same member when it is a text; null otherwise.
const std::string* find_text_field(const Json& object, std::string_view field);

// Removes every spelling of the field and returns the keys it removed.
std::vector<std::string> erase_field(Json& object, std::string_view field);

// Sets the field under its own spelling, after removing every spelling of it; returns the other spellings removed.
std::vector<std::string> set_field(Json& object, std::string_view field, Json value);

// The member that reads as the field, under the spelling the object has (created as `field` when it has none), made
// an object or an array when it is of another kind. The object must be an object.
Json& field_object(Json& object, std::string_view field);
Json& field_array(Json& object, std::string_view field);

}  // namespace vpn_core
