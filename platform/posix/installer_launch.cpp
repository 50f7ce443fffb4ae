#include "platform/installer_launch.h"

namespace platform {
namespace {

constexpr std::string_view kNoInstallerHere = "установщик Windows нельзя запустить в этой системе";

}  // namespace

std::string_view release_platform_key() { return "linux-x86_64"; }

std::expected<void, std::string> check_installer_launch(const std::filesystem::path&) {
  return std::unexpected(std::string(kNoInstallerHere));
}

std::expected<void, std::string> launch_installer(const std::filesystem::path&, InstallMode) {
  return std::unexpected(std::string(kNoInstallerHere));
}

}  // namespace platform
