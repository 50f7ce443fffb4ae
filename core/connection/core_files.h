#pragma once
// The two cores as files in the data directory: which core is meant, where its executable and configuration
// document live, whether it is installed, and which version it reports.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

enum class CoreKind { Xray, SingBox };

// "xray" / "sing-box": the JSON form and the command argument.
std::string_view core_kind_text(CoreKind kind);
std::optional<CoreKind> core_kind_from_text(std::string_view text);
// "Xray" / "sing-box": how user messages name the core.
std::string_view core_display_name(CoreKind kind);

// The state of one core as the page sees it.
struct CoreInfo {
  CoreKind kind = CoreKind::Xray;
  bool installed = false;
  std::optional<std::string> version;
  std::string path;  // the executable's full path as text
  bool operator==(const CoreInfo&) const = default;
};

// {"kind","installed","version","path"} in this order; an absent version is null.
OrderedJson core_info_json(const CoreInfo& info);

// A path as text for the page and for messages; bytes that are not valid UTF-8 are replaced.
std::string path_text(const std::filesystem::path& path);

// D/bin, which holds the executables and Xray's rule databases.
std::filesystem::path core_bin_dir(const std::filesystem::path& data_dir);
// The executable's file name: "xray" or "sing-box" with the platform's executable suffix.
std::string core_executable_name(CoreKind kind);
std::filesystem::path core_exe_path(const std::filesystem::path& data_dir, CoreKind kind);
std::filesystem::path xray_exe_path(const std::filesystem::path& data_dir);
std::filesystem::path singbox_exe_path(const std::filesystem::path& data_dir);
std::filesystem::path xray_config_path(const std::filesystem::path& data_dir);
std::filesystem::path singbox_config_path(const std::filesystem::path& data_dir);

// A regular file with links followed; any error while asking counts as not installed.
bool is_installed_file(const std::filesystem::path& path);

// BinaryNotFound for the first missing executable: Xray always, sing-box when it is needed.
Result<void> core_installed(const std::filesystem::path& data_dir, bool singbox_needed);

// The version in a core's "version" output: the word after the marker ("xray" in any letter case for Xray, exactly
// "version" for sing-box) on the first non-blank line, without its leading "v"s; it must start with a digit.
std::optional<std::string> parse_core_version(CoreKind kind, std::string_view output);

// Whether the version is before the other, number by number ("25.1.30" before "26.5.3", "26.5" before "26.5.3"):
// each is read as dotted decimal numbers up to the first other character ("26.5.3-rc1" as 26.5.3). False when
// either does not begin with a digit.
bool is_version_before(std::string_view version, std::string_view other);

inline constexpr std::chrono::seconds kVersionProbeLimit{5};

// Runs the executable with the single argument "version" (at most `limit`, then it is killed) and reads its
// version. Never fails: every problem ends in a null version.
CoreInfo probe_core_version(CoreKind kind, const std::filesystem::path& executable,
                            std::chrono::milliseconds limit = kVersionProbeLimit);

}  // namespace vpn_core
