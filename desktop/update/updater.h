#pragma once
// The self-updater: reads the release manifest, downloads the installer it offers into a fresh folder of the
// program's own while checking its minisign signature, and starts it. Nothing of a download is started unless the
// whole installer arrived, its signature by the built-in key checked out and its version is newer than the
// running one. Its error texts are its own; the check and the installation put them after their messages.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "desktop/update/minisign.h"
#include "desktop/update/update_state.h"
#include "desktop/update/updater_settings.h"

namespace orvane {

struct UpdaterError {
  std::string text;
};

template <typename T>
using UpdaterResult = std::expected<T, UpdaterError>;

// The most an installer may weigh.
inline constexpr std::uint64_t kMaxInstallerBytes = 1024ull * 1024 * 1024;

// How the installer is started; tests record the calls instead.
struct InstallerLauncher {
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> check =
      platform::check_installer_launch;
  std::function<std::expected<void, std::string>(const std::filesystem::path&, platform::InstallMode)> launch =
      platform::launch_installer;
};

// One verified installer in its own folder. The folder goes with the object unless keep() was called (once the
// installer runs from it).
class DownloadedInstaller {
 public:
  DownloadedInstaller(std::filesystem::path folder, std::filesystem::path file, std::uint64_t size);
  DownloadedInstaller(DownloadedInstaller&& other) noexcept;
  DownloadedInstaller& operator=(DownloadedInstaller&&) = delete;
  DownloadedInstaller(const DownloadedInstaller&) = delete;
  DownloadedInstaller& operator=(const DownloadedInstaller&) = delete;
  ~DownloadedInstaller();

  const std::filesystem::path& file() const { return file_; }
  std::uint64_t size() const { return size_; }
  void keep() { folder_.clear(); }

 private:
  friend class Updater;

  std::filesystem::path folder_;  // empty when kept or moved from
  std::filesystem::path file_;
  std::uint64_t size_ = 0;
};

class Updater {
 public:
  // Called for every piece of the installer with its length and the total the server announced, if any.
  using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

  // Fails when the public key is not a minisign key file in base64 or no HTTP client can be made.
  static UpdaterResult<Updater> make(UpdaterSettings settings);

  // The release the manifest offers when it is newer than `current_version`; nothing when it is not.
  UpdaterResult<std::optional<FoundUpdate>> check(std::string_view current_version) const;

  // Streams the installer into a fresh owner-only folder below the settings' downloads folder (removing what
  // earlier downloads left there), hashing it on the way, and checks its signature. An unsuccessful HTTP status
  // fails with "Download request failed with status: {}". A stop request cancels the transfer.
  UpdaterResult<DownloadedInstaller> download(const FoundUpdate& update, const ChunkCallback& on_chunk,
                                              std::stop_token stop = {}) const;

  // Whether this system can start the installer; asked before anything is stopped for it.
  UpdaterResult<void> check_install(const DownloadedInstaller& installer, const InstallerLauncher& launcher) const;
  // Starts the installer in the configured mode; on success its folder is kept for it.
  UpdaterResult<void> install(DownloadedInstaller& installer, const InstallerLauncher& launcher) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Updater(UpdaterSettings settings, MinisignPublicKey key, vpn_core::HttpClient client);

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  vpn_core::HttpClient client_;
};

}  // namespace orvane
