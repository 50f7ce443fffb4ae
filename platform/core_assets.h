#pragma once
// Which build of each core this platform installs: the release asset that holds it, how that archive is packed,
// how the messages name the build, and how an executable file is named and marked.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

enum class CoreArchiveFormat { Zip, TarGz };

// The asset's name is exactly `exact` when that is set; otherwise it starts with `prefix` and ends with `suffix`.
struct CoreArchiveName {
  std::string_view exact;
  std::string_view prefix;
  std::string_view suffix;

  bool matches(std::string_view name) const {
    if (!exact.empty()) return name == exact;
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
  }
};

struct CoreAssets {
  CoreArchiveName archive;
  CoreArchiveFormat format;
};

// The archives of the Xray-core and sing-box releases that carry this platform's x86-64 build.
CoreAssets xray_assets();
CoreAssets singbox_assets();

// How a refusal names this platform's build: "Windows x64".
std::string_view core_build_label();

// Appended to an executable's name: ".exe" on Windows, nothing elsewhere.
std::string_view executable_suffix();

// Lets an extracted core be started: mode 0755 on posix; nothing to do on Windows.
std::error_code make_executable(const std::filesystem::path& path);

}  // namespace platform
