#pragma once
// The arguments of one page call and their readers. A call carries a JSON object, or anything else the page
// sent as a raw payload, which every reader refuses. A reader's refusal names the key and the command:
// "invalid args `id` for command `select_profile`: invalid type: null, expected a UUID string".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/connection/core_files.h"
#include "core/storage/settings.h"

namespace orvane {

// The refusal text the page receives.
struct ArgRefusal {
  std::string text;
};

template <typename T>
using ArgResult = std::expected<T, ArgRefusal>;

class CallArgs {
 public:
  // A JSON object of arguments; any other text (not JSON, not an object, too deeply nested, ill-formed UTF-8)
  // is a raw payload. The text is read when a reader first asks, so a command without arguments never parses it.
  static CallArgs from_text(std::string text);
  static CallArgs object(vpn_core::Json arguments);
  static CallArgs raw();

  bool is_raw() const;
  // The value of the key, nullptr when it is absent or the payload is raw.
  const vpn_core::Json* find(std::string_view key) const;

 private:
  const std::optional<vpn_core::Json>& arguments() const;

  mutable std::optional<std::string> text_;
  mutable std::optional<vpn_core::Json> arguments_;
};

// Reads one page key of a call for one command.
class ArgReader {
 public:
  ArgReader(std::string_view command, const CallArgs& args) : command_(command), args_(args) {}

  // "id" absent or null: none; a UUID string: that id.
  ArgResult<std::optional<vpn_core::Uuid>> optional_id(std::string_view key) const;
  // A UUID string; absent, null or any other type is refused.
  ArgResult<vpn_core::Uuid> required_id(std::string_view key) const;
  ArgResult<std::string> required_text(std::string_view key) const;
  // A list of UUID strings.
  ArgResult<std::vector<vpn_core::Uuid>> required_ids(std::string_view key) const;
  // "xray" or "sing-box".
  ArgResult<vpn_core::CoreKind> required_core_kind(std::string_view key) const;
  // A whole settings record: each missing key takes its default; a value of the wrong type is refused.
  ArgResult<vpn_core::AppSettings> required_settings(std::string_view key) const;

 private:
  // The value of a required key, or the refusal for a raw payload or a missing key.
  ArgResult<const vpn_core::Json*> required(std::string_view key) const;
  ArgRefusal refuse(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const CallArgs& args_;
};

}  // namespace orvane
