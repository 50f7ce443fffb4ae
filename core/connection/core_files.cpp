#include "core/connection/core_files.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include "core/base/text.h"
#include "platform/core_assets.h"

namespace vpn_core {

std::string_view core_kind_text(CoreKind kind) { return kind == CoreKind::Xray ? "xray" : "sing-box"; }

std::optional<CoreKind> core_kind_from_text(std::string_view text) {
  if (text == "xray") return CoreKind::Xray;
  if (text == "sing-box") return CoreKind::SingBox;
  return std::nullopt;
}

std::string_view core_display_name(CoreKind kind) { return kind == CoreKind::Xray ? "Xray" : "sing-box"; }

OrderedJson core_info_json(const CoreInfo& info) {
  OrderedJson json = OrderedJson::object();
  json["kind"] = core_kind_text(info.kind);
  json["installed"] = info.installed;
  json["version"] = info.version ? OrderedJson(*info.version) : OrderedJson(nullptr);
  json["path"] = info.path;
  return json;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string bytes = path.u8string();
  return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::filesystem::path core_bin_dir(const std::filesystem::path& data_dir) { return data_dir / "bin"; }

std::string core_executable_name(CoreKind kind) {
  return std::string(core_kind_text(kind)) + std::string(platform::executable_suffix());
}

std::filesystem::path core_exe_path(const std::filesystem::path& data_dir, CoreKind kind) {
  return core_bin_dir(data_dir) / core_executable_name(kind);
}

std::filesystem::path xray_exe_path(const std::filesystem::path& data_dir) {
  return core_exe_path(data_dir, CoreKind::Xray);
}

std::filesystem::path singbox_exe_path(const std::filesystem::path& data_dir) {
  return core_exe_path(data_dir, CoreKind::SingBox);
}

std::filesystem::path xray_config_path(const std::filesystem::path& data_dir) {
  return data_dir / "configs" / "xray.json";
}

std::filesystem::path singbox_config_path(const std::filesystem::path& data_dir) {
  return data_dir / "configs" / "singbox.json";
}

bool is_installed_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && !error;
}

Result<void> core_installed(const std::filesystem::path& data_dir, bool singbox_needed) {
  for (CoreKind kind : {CoreKind::Xray, CoreKind::SingBox}) {
    if (kind == CoreKind::SingBox && !singbox_needed) break;
    auto path = core_exe_path(data_dir, kind);
    if (!is_installed_file(path))
      return std::unexpected(errors::BinaryNotFound{std::string(core_kind_text(kind)), path});
  }
  return {};
}

std::optional<std::string> parse_core_version(CoreKind kind, std::string_view output) {
  const std::string text = to_valid_utf8(output);
  std::string_view rest = text;
  std::string_view first_line;
  bool found = false;
  while (!found && !rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim_whitespace(line).empty()) first_line = line, found = true;
  }
  if (!found) return std::nullopt;

  const auto words = split_whitespace(first_line);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool marker = kind == CoreKind::Xray ? equals_ignoring_ascii_case(words[i], "xray") : words[i] == "version";
    if (!marker) continue;
    if (i + 1 == words.size()) return std::nullopt;
    std::string_view candidate = words[i + 1];
    while (candidate.starts_with('v')) candidate.remove_prefix(1);
    if (candidate.empty() || candidate.front() < '0' || candidate.front() > '9') return std::nullopt;
    return std::string(candidate);
  }
  return std::nullopt;
}

namespace {

// The dotted decimal numbers the text begins with; none when it does not begin with a digit.
std::optional<std::vector<std::uint64_t>> version_numbers(std::string_view text) {
  if (text.empty() || !is_ascii_digit(text.front())) return std::nullopt;
  std::vector<std::uint64_t> numbers{0};
  for (const char c : text) {
    if (c == '.') {
      numbers.push_back(0);
    } else if (is_ascii_digit(c)) {
      numbers.back() = std::min<std::uint64_t>(numbers.back() * 10 + static_cast<std::uint64_t>(c - '0'), UINT32_MAX);
    } else {
      break;
    }
  }
  return numbers;
}

}  // namespace

bool is_version_before(std::string_view version, std::string_view other) {
  auto left = version_numbers(version);
  auto right = version_numbers(other);
  if (!left || !right) return false;
  const std::size_t size = std::max(left->size(), right->size());
  left->resize(size, 0);
  right->resize(size, 0);
  return *left < *right;
}

}  // namespace vpn_core
