#include "desktop/update/updater.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <span>
#include <system_error>

#include "core/base/hex.h"
#include "core/base/url.h"
#include "core/net/http_error.h"
#include "core/storage/atomic_write.h"
#include "desktop/update/release_manifest.h"
#include "desktop/update/semantic_version.h"
#include "platform/file.h"
#include "platform/random.h"

namespace orvane {
namespace {

std::unexpected<UpdaterError> failure(std::string text) { return std::unexpected(UpdaterError{std::move(text)}); }

std::string http_failure_text(const vpn_core::HttpError& error) {
  return vpn_core::describe_http_error(error).message();
}

// ".exe" or ".msi" when the address's last path segment ends so, in lower case; "" otherwise.
std::string installer_extension(std::string_view url) {
  const auto parsed = vpn_core::parse_url(url);
  if (!parsed) return "";
  std::string name = parsed->path.substr(parsed->path.rfind('/') + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string_view extension : {".exe", ".msi"}) {
    if (name.ends_with(extension)) return std::string(extension);
  }
  return "";
}

// Removes what earlier downloads left (their installers have run or were refused), then makes a new folder whose
// name nobody can guess beforehand.
UpdaterResult<std::filesystem::path> fresh_download_folder(const std::filesystem::path& downloads) {
  std::error_code code;
  std::filesystem::create_directories(downloads, code);
  if (code) return failure(fmt::format("не удалось создать каталог загрузок ({})", code.message()));
  for (const auto& entry : std::filesystem::directory_iterator(downloads, code)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
  std::array<std::byte, 16> random{};
  platform::fill_random(random);
  std::string name = "download-";
  for (const std::byte b : random) vpn_core::append_hex_byte(name, static_cast<std::uint8_t>(b));
  std::filesystem::path folder = downloads / name;
  if (auto created = platform::create_private_folder(folder); !created) {
    return failure(fmt::format("не удалось создать каталог для установщика ({})", created.error().message()));
  }
  return folder;
}

}  // namespace

DownloadedInstaller::DownloadedInstaller(std::filesystem::path folder, std::filesystem::path file, std::uint64_t size)
    : folder_(std::move(folder)), file_(std::move(file)), size_(size) {}

DownloadedInstaller::DownloadedInstaller(DownloadedInstaller&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)), size_(other.size_) {
  other.folder_.clear();
}

DownloadedInstaller::~DownloadedInstaller() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Updater::Updater(UpdaterSettings settings, MinisignPublicKey key, vpn_core::HttpClient client)
    : settings_(std::move(settings)), key_(key), client_(std::move(client)) {}

UpdaterResult<Updater> Updater::make(UpdaterSettings settings) {
  const auto key_file = decode_strict_base64(settings.public_key);
  if (!key_file) return failure("открытый ключ обновлений не в base64");
  auto key = parse_minisign_public_key(*key_file);
  if (!key) return failure(std::move(key).error());
  vpn_core::HttpClientOptions options;
  options.request_limit = settings.request_limit;
  options.ca_file = settings.ca_file;
  auto client = vpn_core::build_http_client(std::move(options));
  if (!client) return failure(client.error().message());
  return Updater(std::move(settings), *key, std::move(*client));
}

UpdaterResult<std::optional<FoundUpdate>> Updater::check(std::string_view current_version) const {
  vpn_core::HttpRequest request = vpn_core::http_get(settings_.endpoint);
  request.headers.add("Accept", "application/json");
  request.body_cap = kMaxManifestBytes;
  auto sent = client_.send(request);
  auto response = sent ? vpn_core::error_for_status(std::move(*sent))
                       : std::expected<vpn_core::HttpResponse, vpn_core::HttpError>(std::unexpected(sent.error()));
  if (!response) return failure(http_failure_text(std::move(response).error()));

  auto manifest = parse_release_manifest(response->body, settings_.platform_key);
  if (!manifest) return failure(std::move(manifest).error());
  const auto running = parse_semantic_version(current_version);
  if (!running) return failure("версия этой программы записана неверно");
  // The manifest is not signed: whatever it says, only a newer version is ever offered.
  if (compare_versions(*parse_semantic_version(manifest->version), *running) <= 0) {
    return std::optional<FoundUpdate>();
  }
  return FoundUpdate{std::move(manifest->version), std::move(manifest->notes), std::move(manifest->installer_url),
                     std::move(manifest->signature)};
}

UpdaterResult<DownloadedInstaller> Updater::download(const FoundUpdate& update, const ChunkCallback& on_chunk,
                                                     std::stop_token stop) const {
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return failure(std::move(signature).error());
  const auto version = parse_semantic_version(update.version);
  if (!version) return failure("версия обновления записана неверно");

  auto folder = fresh_download_folder(settings_.downloads_dir);
  if (!folder) return std::unexpected(std::move(folder).error());
  // Once the folder exists, whatever leaves this function without success takes it along.
  DownloadedInstaller installer(
      *folder, *folder / fmt::format("orvane-{}-setup{}", update.version, installer_extension(update.installer_url)),
      0);

  auto writer = vpn_core::AtomicFileWriter::create(installer.file(), platform::FileAccess::OwnerAlone);
  if (!writer) return failure(writer.error().message());
  MinisignVerifier verifier;
  std::optional<std::string> write_failure;
  std::uint64_t received = 0;

  vpn_core::HttpRequest request = vpn_core::http_get(update.installer_url);
  request.body_cap = kMaxInstallerBytes;
  request.stop = std::move(stop);
  request.on_body = [&](std::string_view piece) {
    verifier.update(piece);
    if (auto written = writer->write(piece); !written) {
      write_failure = written.error().message();
      return false;
    }
    return true;
  };
  request.on_progress = [&](std::uint64_t so_far, std::optional<std::uint64_t> total) {
    const std::uint64_t length = so_far - received;
    received = so_far;
    if (on_chunk) on_chunk(length, total);
  };
  auto response = client_.send(request);
  if (write_failure) return failure(*write_failure);
  if (!response) return failure(http_failure_text(std::move(response).error()));
  if (!response->is_success()) return failure(fmt::format("Download request failed with status: {}", response->status));

  if (auto verified = verifier.finish(key_, *signature); !verified) return failure(std::move(verified).error());
  if (auto committed = writer->commit(); !committed) return failure(committed.error().message());
  installer.size_ = received;
  return installer;
}

UpdaterResult<void> Updater::check_install(const DownloadedInstaller& installer,
                                           const InstallerLauncher& launcher) const {
  if (auto checked = launcher.check(installer.file()); !checked) return failure(std::move(checked).error());
  return {};
}

UpdaterResult<void> Updater::install(DownloadedInstaller& installer, const InstallerLauncher& launcher) const {
  if (auto launched = launcher.launch(installer.file(), settings_.install_mode); !launched) {
    return failure(std::move(launched).error());
  }
  installer.keep();
  return {};
}

}  // namespace orvane
