#pragma once
// Installing or updating one core from the latest release of its project: the release listing, the archive chosen
// for this platform, its published SHA-256 digest, and the core's files taken out into the core folder.
//
// Only one installation runs at a time (the gate is only tried), and a core is not replaced while a connection
// may be running it: Xray never while connecting, connected or disconnecting; sing-box not in TUN mode, and in
// proxy mode while connected its downloads go through the tunnel's local HTTP inbound.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/gate.h"
#include "core/connection/core_files.h"
#include "core/connection/download_progress.h"
#include "core/connection/status.h"
#include "core/connection/user_log.h"
#include "core/net/http_client.h"

namespace vpn_core {

inline constexpr std::uint64_t kMaxArchiveBytes = 150ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxChecksumFileBytes = 64 * 1024;
// The listing is read whole; this only keeps a misbehaving server from filling the memory.
inline constexpr std::uint64_t kMaxListingBytes = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kProgressStep = 256 * 1024;
inline constexpr std::chrono::milliseconds kListingTimeLimit = std::chrono::seconds(20);

// "XTLS/Xray-core" / "SagerNet/sing-box".
std::string_view core_repository(CoreKind kind);

// What an installation works with; the application state hands these over.
struct CoreInstallContext {
  std::filesystem::path data_dir;
  // The REST API's base address, "https://api.github.com" unless configured otherwise.
  std::string releases_url;
  // The client without proxy, used unless sing-box is fetched through the tunnel.
  const HttpClient& http_client;
  Gate& install_gate;
  // A brief read of the latest published status.
  std::function<Status()> current_status;
  LogChannel& log;
  DownloadObserver report_progress;
  // Abandons the installation: the transfer in progress ends and the gate is given back.
  std::stop_token stop = {};
  // For the installed core's version probe.
  std::chrono::milliseconds version_probe_limit = kVersionProbeLimit;
};

// Called with the bytes received so far.
using BodyObserver = std::function<void(std::uint64_t received)>;

// Sends the request and keeps at most `limit` body bytes: more fails with Network "ответ сервера больше
// допустимых {} МБ" (a limit below a mebibyte is named in КБ); a transport failure or an error status fails with
// the text of describe_http_error.
Result<std::string> read_body_capped(const HttpClient& client, HttpRequest request, std::uint64_t limit,
                                     const BodyObserver& observer = {});

// Installs the core and answers its state as the version probe sees it afterwards.
Result<CoreInfo> install_core(const CoreInstallContext& context, CoreKind kind);

}  // namespace vpn_core
