#include "platform/core_assets.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

// Xray-linux-64.zip holds xray, geoip.dat and geosite.dat at its top; sing-box-<version>-linux-amd64.tar.gz holds
// sing-box inside a folder named like the archive.
CoreAssets xray_assets() {
  return {{.exact = "Xray-linux-64.zip", .prefix = {}, .suffix = {}}, CoreArchiveFormat::Zip};
}

CoreAssets singbox_assets() {
  return {{.exact = {}, .prefix = "sing-box-", .suffix = "-linux-amd64.tar.gz"}, CoreArchiveFormat::TarGz};
}

std::string_view core_build_label() { return "Linux x64"; }

std::string_view executable_suffix() { return ""; }

std::error_code make_executable(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), 0755) != 0) return {errno, std::system_category()};
  return {};
}

}  // namespace platform
