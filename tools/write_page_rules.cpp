// Writes the page's copy of the rules it shares with the native side (the settings' limits and defaults, and the
// native texts the page recognises) as a TypeScript module, from the native headers that hold them. The module is
// kept in the source tree, so that the page and its tools build from a checkout without this program; no build
// writes it. A developer who changes those headers runs this program on the copy and commits both, and the test
// page_native_rules (--check) fails on a copy that differs from what this program writes.
//
// write_page_rules <module.ts>...     writes each file whose content differs
// write_page_rules --check <module.ts> fails when the file differs, naming the command that rewrites it

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/storage/settings_rules.h"
#include "desktop/command_texts.h"

namespace {

using Entries = std::vector<std::pair<std::string_view, std::string>>;

std::string text_literal(std::string_view text) { return vpn_core::Json(std::string(text)).dump(); }

std::string object(std::string_view name, std::string_view doc, const Entries& entries) {
  std::string out = fmt::format("\n/** {} */\nexport const {} = {{\n", doc, name);
  for (const auto& [key, value] : entries) out += fmt::format("  {}: {},\n", key, value);
  return out + "} as const;\n";
}

std::string range(auto min, auto max) { return fmt::format("{{ min: {}, max: {} }}", min, max); }

std::string module_text() {
  using namespace vpn_core;
  using namespace orvane;
  std::string out =
      "// Written by tools/write_page_rules from core/storage/settings_rules.h, core/base/core_error.h and\n"
      "// desktop/command_texts.h. Change those headers and run it on this file (docs/architecture.md names the\n"
      "// command); never edit this file by hand. In the texts, {} stands for a part the native side fills in.\n";
  out += object("settingsLimits", "The numbers the settings take, inclusive.",
                {{"port", range(kPortMin, kPortMax)}, {"mtu", range(kMtuMin, kMtuMax)}});
  out += object("settingsDefaults", "The defaults of the settings the page shows.",
                {{"socksPort", fmt::format("{}", kDefaultSocksPort)},
                 {"httpPort", fmt::format("{}", kDefaultHttpPort)},
                 {"mtu", fmt::format("{}", kDefaultMtu)}});
  out += object("nativeTexts", "The native side's texts that the page recognises, before the page upper-cases them.",
                {
                    {"argRefusal", text_literal(kArgRefusalText)},
                    {"settingsKeyRefusal", text_literal(kSettingsKeyRefusal)},
                    {"invalidSettings", text_literal(kInvalidSettingsText)},
                    {"zeroPort", text_literal(kZeroPortText)},
                    {"equalPorts", text_literal(kEqualPortsText)},
                    {"mtuRange", text_literal(fmt::format(kMtuRangeText, kMtuMin, kMtuMax))},
                    {"autostartAfterSave", text_literal(kAutostartAfterSaveText)},
                });
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Through a temporary file beside it, so that a page build running at the same time never reads half a module.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

int fail(const std::string& message) {
  std::cerr << "write_page_rules: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: write_page_rules [--check] <module.ts>...");
  const std::string text = module_text();
  if (std::string_view(argv[1]) == "--check") {
    if (argc != 3) return fail("usage: write_page_rules --check <module.ts>");
    if (read_file(argv[2]) != text) {
      return fail(fmt::format("{} is not what the native headers give: `{} {}` rewrites it; commit it", argv[2],
                              argv[0], argv[2]));
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (read_file(path) == text) continue;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (!write_file(path, text)) return fail("cannot write " + path.string());
  }
  return 0;
}
