#include "core/app/windows_version.h"

#include "core/base/text.h"
#include "platform/system_info.h"

namespace vpn_core {
namespace {

bool is_version_word(std::string_view word) {
  std::size_t parts = 0;
  while (true) {
    const auto dot = word.find('.');
    const std::string_view part = word.substr(0, dot);
    if (part.empty()) return false;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    word.remove_prefix(dot + 1);
  }
  return parts >= 3;
}

}  // namespace

std::optional<std::string> parse_windows_version(std::string_view ver_output) {
  const std::string text = to_valid_utf8(ver_output);
  for (std::string_view chunk : split_whitespace(text)) {
    while (!chunk.empty()) {
      const auto bracket = chunk.find_first_of("[]");
      const std::string_view word = chunk.substr(0, bracket);
      if (is_version_word(word)) return std::string(word);
      if (bracket == std::string_view::npos) break;
      chunk.remove_prefix(bracket + 1);
    }
  }
  return std::nullopt;
}

const std::optional<std::string>& probe_windows_version() {
  static const std::optional<std::string> version = []() -> std::optional<std::string> {
    const auto output = platform::windows_ver_output();
    if (!output) return std::nullopt;
    return parse_windows_version(*output);
  }();
  return version;
}

}  // namespace vpn_core
