#pragma once
// Starting the downloaded and verified installer of the program's next version. Nothing here waits for the
// installer: once it has started, the program ends and the installer replaces it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// How much of its window the installer shows.
enum class InstallMode {
  Passive,  // a progress window, no questions
  BasicUi,  // the installer's own reduced interface
  Quiet,    // nothing at all
};

// The release manifest's platform entry whose installer this build installs: "windows-x86_64" on Windows,
// "linux-x86_64" elsewhere (where no release offers one).
std::string_view release_platform_key();

// Whether this system can start an installer of that kind (its extension, ".exe" or ".msi"); the reason in
// Russian when it cannot. Asked before anything is stopped for the installation.
std::expected<void, std::string> check_installer_launch(const std::filesystem::path& installer);

// Starts the installer in the mode and returns at once. Windows: an ".msi" through the system's msiexec with
// "/i <file>" and "/passive", "/qb" or "/quiet"; an ".exe" with "/P" (passive), no argument (basic) or "/S"
// (quiet); both through ShellExecuteExW, so an installer that needs administrator rights gets the elevation
// prompt. Elsewhere it refuses, as check_installer_launch does.
std::expected<void, std::string> launch_installer(const std::filesystem::path& installer, InstallMode mode);

}  // namespace platform
