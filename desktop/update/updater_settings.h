#pragma once
// What the self-updater is made from: the release manifest's address, the public key that every installer must be
// signed by, the installer's mode, and the time limit of its requests.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/installer_launch.h"

namespace orvane {

inline constexpr std::chrono::seconds kUpdaterRequestLimit{120};
// Replaces the built-in manifest address (tests point it at a loopback release host).
inline constexpr std::string_view kUpdateUrlVariable = "ORVANE_UPDATE_URL";

struct UpdaterSettings {
  std::string endpoint;
  // The base64 of a minisign public-key file (its comment line and its key line).
  std::string public_key;
  platform::InstallMode install_mode = platform::InstallMode::Passive;
  // The manifest's platform entry to install from.
  std::string platform_key{platform::release_platform_key()};
  std::chrono::milliseconds request_limit = kUpdaterRequestLimit;
  // Every download gets a fresh folder of its own below this one.
  std::filesystem::path downloads_dir;
  // Trusts only this PEM file's certificate authorities (tests only).
  std::optional<std::filesystem::path> ca_file;
};

// The build's settings: its endpoint (or ORVANE_UPDATE_URL when set and not empty) and public key, the passive
// install mode, and downloads under <data>/updates.
UpdaterSettings built_in_updater_settings(const std::filesystem::path& data_dir);

}  // namespace orvane
