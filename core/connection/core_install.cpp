#include "core/connection/core_install.h"

#include <exception>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/connection/core_archive.h"
#include "core/connection/core_digest.h"
#include "core/connection/release_listing.h"
#include "platform/core_assets.h"

namespace vpn_core {
namespace {

constexpr std::string_view kNoChecksum =
    "для архива нет опубликованной контрольной суммы — установка небезопасна и отменена";

CoreError download_error(std::string text) { return errors::Download{std::move(text)}; }

std::string limit_text(std::uint64_t limit) {
  if (limit >= 1024 * 1024) return std::to_string(limit / (1024 * 1024)) + " МБ";
  return std::to_string(limit / 1024) + " КБ";
}

platform::CoreAssets core_assets(CoreKind kind) {
  return kind == CoreKind::Xray ? platform::xray_assets() : platform::singbox_assets();
}

std::vector<WantedCoreFile> core_file_list(CoreKind kind) {
  std::vector<WantedCoreFile> files = {{core_executable_name(kind), true, true}};
  if (kind == CoreKind::Xray) {
    files.push_back({"geoip.dat", false, false});
    files.push_back({"geosite.dat", false, false});
  }
  return files;
}

bool running(const Status& status) {
  using Kind = ConnectionState::Kind;
  const Kind state = status.state.kind;
  return state == Kind::Connecting || state == Kind::Connected || state == Kind::Disconnecting;
}

// The client for the downloads, when it is not the context's own: sing-box while connected in proxy mode is
// fetched through the tunnel. A core the connection may be running is refused.
Result<std::optional<HttpClient>> tunnel_client_if_needed(CoreKind kind, const Status& status) {
  const bool in_use = running(status) && (kind == CoreKind::Xray || status.mode == ConnectionMode::Tun);
  if (in_use) {
    return std::unexpected(
        download_error(std::string(core_display_name(kind)) + " сейчас запущен — отключитесь от VPN и повторите"));
  }
  if (kind == CoreKind::SingBox && status.state.kind == ConnectionState::Kind::Connected) {
    TRY_ASSIGN(HttpClient client, build_http_client(status.http_port));
    return std::optional<HttpClient>(std::move(client));
  }
  return std::optional<HttpClient>();
}

std::string listing_url(std::string_view base, CoreKind kind) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/repos/" + std::string(core_repository(kind)) + "/releases/latest";
}

Result<Release> fetch_release(const HttpClient& client, const CoreInstallContext& context, CoreKind kind) {
  HttpRequest request = with_header(
      with_header(http_get(listing_url(context.releases_url, kind)), "accept", "application/vnd.github+json"),
      "x-github-api-version", "2022-11-28");
  request.time_limit = kListingTimeLimit;
  request.body_cap = kMaxListingBytes;
  request.stop = context.stop;
  auto response = client.send(request);
  if (!response) {
    if (response.error().kind == HttpError::Kind::BodyTooLarge) {
      return std::unexpected(errors::Network{"ответ сервера больше допустимых " + limit_text(kMaxListingBytes)});
    }
    return std::unexpected(describe_http_error(std::move(response).error()));
  }
  if (response->status == 403 || response->status == 429) {
    return std::unexpected(download_error("GitHub временно ограничил число запросов — попробуйте через час"));
  }
  if (response->status != 200) {
    return std::unexpected(download_error("GitHub ответил кодом " + std::to_string(response->status)));
  }
  auto release = read_release(response->body);
  if (!release) return std::unexpected(download_error("не удалось прочитать ответ GitHub: " + release.error().text()));
  return std::move(*release);
}

HttpRequest download_request(const std::string& url, const CoreInstallContext& context) {
  HttpRequest request = http_get(url);
  request.stop = context.stop;
  return request;
}

// The digest the release publishes for the archive: the asset's own "digest", else its ".dgst" file.
Result<std::string> expected_digest(const HttpClient& client, const CoreInstallContext& context, const Release& release,
                                    const ReleaseAsset& archive) {
  if (archive.digest) {
    if (auto digest = parse_sha256_digest(*archive.digest)) return std::move(*digest);
  }
  const ReleaseAsset* checksum = find_checksum_asset(release, archive.name);
  if (checksum == nullptr) return std::unexpected(download_error(std::string(kNoChecksum)));
  TRY_ASSIGN(const std::string body, read_body_capped(client, download_request(checksum->browser_download_url, context),
                                                      kMaxChecksumFileBytes));
  auto digest = digest_from_checksum_file(to_valid_utf8(body));
  if (!digest) return std::unexpected(download_error(std::string(kNoChecksum)));
  return std::move(*digest);
}

// Exceptions never leave the extraction: one that escapes it (memory exhausted, a library fault) ends the
// installation with its description.
Result<void> run_extraction(const std::string& archive, CoreKind kind, const std::filesystem::path& bin) {
  try {
    return extract_core_archive(archive, core_assets(kind).format, bin, core_file_list(kind));
  } catch (const std::exception& error) {
    return std::unexpected(download_error(std::string("распаковка прервалась: ") + error.what()));
  } catch (...) {
    return std::unexpected(download_error("распаковка прервалась: неизвестная ошибка"));
  }
}

std::string version_from_tag(std::string_view tag) {
  while (tag.starts_with('v')) tag.remove_prefix(1);
  return std::string(tag);
}

}  // namespace

std::string_view core_repository(CoreKind kind) {
  return kind == CoreKind::Xray ? "XTLS/Xray-core" : "SagerNet/sing-box";
}

Result<std::string> read_body_capped(const HttpClient& client, HttpRequest request, std::uint64_t limit,
                                     const BodyObserver& observer) {
  request.body_cap = static_cast<std::size_t>(limit);
  if (observer) {
    request.on_progress = [&observer](std::uint64_t received, std::optional<std::uint64_t>) { observer(received); };
  }
  auto response = client.send(request);
  if (!response) {
    if (response.error().kind == HttpError::Kind::BodyTooLarge) {
      return std::unexpected(errors::Network{"ответ сервера больше допустимых " + limit_text(limit)});
    }
    return std::unexpected(describe_http_error(std::move(response).error()));
  }
  auto success = error_for_status(std::move(*response));
  if (!success) return std::unexpected(describe_http_error(std::move(success).error()));
  return std::move(success->body);
}

Result<CoreInfo> install_core(const CoreInstallContext& context, CoreKind kind) {
  auto permit = context.install_gate.try_acquire();
  if (!permit) return std::unexpected(download_error("ядро уже загружается"));

  TRY_ASSIGN(const std::optional<HttpClient> tunnel_client, tunnel_client_if_needed(kind, context.current_status()));
  const HttpClient& client = tunnel_client ? *tunnel_client : context.http_client;
  const std::string name(core_display_name(kind));
  const auto emit = [&](DownloadStage stage, std::uint64_t received, std::optional<std::uint64_t> total) {
    if (context.report_progress) context.report_progress({kind, stage, received, total});
  };

  push_app_log_owned(context.log, LogLevel::Info, "загрузка " + name + " с GitHub…");
  emit(DownloadStage::Resolving, 0, std::nullopt);

  TRY_ASSIGN(const Release release, fetch_release(client, context, kind));
  const ReleaseAsset* archive_asset = find_archive_asset(release, core_assets(kind).archive);
  if (archive_asset == nullptr) {
    return std::unexpected(download_error("в релизе " + release.tag_name + " нет сборки для " +
                                          std::string(platform::core_build_label())));
  }
  const ReleaseAsset& asset = *archive_asset;
  if (asset.size > kMaxArchiveBytes) {
    return std::unexpected(download_error("архив " + asset.name + " подозрительно большой — установка отменена"));
  }
  TRY_ASSIGN(const std::string digest, expected_digest(client, context, release, asset));

  const std::optional<std::uint64_t> total = asset.size == 0 ? std::nullopt : std::optional(asset.size);
  std::uint64_t last_reported = 0;
  const BodyObserver observer = [&](std::uint64_t received) {
    if (received - last_reported >= kProgressStep || (total && received == *total)) {
      last_reported = received;
      emit(DownloadStage::Downloading, received, total);
    }
  };
  TRY_ASSIGN(const std::string archive, read_body_capped(client, download_request(asset.browser_download_url, context),
                                                         kMaxArchiveBytes, observer));

  emit(DownloadStage::Verifying, archive.size(), total);
  if (!equals_ignoring_ascii_case(sha256_hex(archive), digest)) {
    return std::unexpected(errors::ChecksumMismatch{asset.name});
  }

  emit(DownloadStage::Installing, archive.size(), total);
  TRY(run_extraction(archive, kind, core_bin_dir(context.data_dir)));

  push_app_log_owned(context.log, LogLevel::Info,
                     name + " " + version_from_tag(release.tag_name) + " установлен, контрольная сумма совпала");
  return probe_core_version(kind, core_exe_path(context.data_dir, kind), context.version_probe_limit);
}

}  // namespace vpn_core
