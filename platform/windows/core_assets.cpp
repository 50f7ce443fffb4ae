#include "platform/core_assets.h"

namespace platform {

CoreAssets xray_assets() {
  return {{.exact = "Xray-windows-64.zip", .prefix = {}, .suffix = {}}, CoreArchiveFormat::Zip};
}

CoreAssets singbox_assets() {
  return {{.exact = {}, .prefix = "sing-box-", .suffix = "-windows-amd64.zip"}, CoreArchiveFormat::Zip};
}

std::string_view core_build_label() { return "Windows x64"; }

std::string_view executable_suffix() { return ".exe"; }

// Windows starts any file named .exe; there is no mode to set.
std::error_code make_executable(const std::filesystem::path&) { return {}; }

}  // namespace platform
