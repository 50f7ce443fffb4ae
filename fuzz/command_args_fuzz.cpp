// The arguments of a page call, as any page could send them: every reader either reads a value or refuses with
// the bridge's text naming the key and the command, and never crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/command_args.h"
#include "fuzz/fuzz_support.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
void check_refusal(const orvane::ArgResult<T>& result, std::string_view key, std::string_view command) {
  if (result) return;
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  require(result.error().text.starts_with(prefix) && result.error().text.size() > prefix.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  const orvane::CallArgs args = orvane::CallArgs::from_text(std::string(text));
  if (!args.is_raw()) require(vpn_core::parse_json(text).has_value());

  const orvane::ArgReader connect("connect", args);
  const auto optional = connect.optional_id("id");
  check_refusal(optional, "id", "connect");

  const orvane::ArgReader select("select_profile", args);
  const auto id = select.required_id("id");
  check_refusal(id, "id", "select_profile");
  if (id) require(vpn_core::Uuid::parse(id->to_string()) == *id);
  if (id) require(optional && *optional == *id);

  const orvane::ArgReader import("import_text", args);
  check_refusal(import.required_text("text"), "text", "import_text");
  const orvane::ArgReader ping("ping_profiles", args);
  check_refusal(ping.required_ids("ids"), "ids", "ping_profiles");
  const orvane::ArgReader install("install_core", args);
  check_refusal(install.required_core_kind("kind"), "kind", "install_core");

  const orvane::ArgReader save("save_settings", args);
  const auto settings = save.required_settings("settings");
  check_refusal(settings, "settings", "save_settings");
  // What the reader accepts is a record the settings file form reads back unchanged.
  if (settings) require(vpn_core::parse_settings(vpn_core::settings_to_file_text(*settings)) == *settings);
  return 0;
}
