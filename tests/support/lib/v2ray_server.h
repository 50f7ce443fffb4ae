#pragma once
// Debian's v2ray 4.34 as the far end of real tunnels on 127.0.0.1, and as the client core behind the
// v2ray_as_xray wrapper (tests/support/bin/v2ray_as_xray).
//
// The server accepts one protocol on a free port of 127.0.0.1 and sends everything it carries, whatever the
// destination, through a freedom outbound that redirects to one loopback address (`redirect_to`, "127.0.0.1:P"),
// while writing an access log that names each destination the tunnel asked for. Tests therefore send their
// traffic to made-up host names ("dest.test"), which nobody resolves: the client core's private-range rule would
// send 127.0.0.1 destinations direct, and no test uses the machine's DNS.
//
//   TestCertificateAuthority ca(std::string("DNS:") + std::string(kTunnelServerName));
//   V2rayServer server(TunnelKind::TrojanTls, web.authority(), &ca);
//   Profile profile = server.client_profile();   // ::ffff:127.0.0.1, the server's port and credentials

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/storage/profile.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/test_tls.h"

namespace orvane_test {

enum class TunnelKind { VmessTcp, VlessWsTls, TrojanTls, ShadowsocksAes128Gcm, ShadowsocksChacha20 };

// "vmess_tcp", "vless_ws_tls", ...: for test names.
std::string_view tunnel_kind_name(TunnelKind kind);
bool tunnel_uses_tls(TunnelKind kind);

// The name the TLS kinds' server certificates must carry and the client profiles ask for.
inline constexpr std::string_view kTunnelServerName = "tunnel.test";

// The v2ray executable: ORVANE_TEST_V2RAY when set, else /usr/bin/v2ray.
std::filesystem::path v2ray_binary();
bool v2ray_available();
// True when the CI variable is set: there scripts/install-deps has installed v2ray, so its absence is a fault.
bool running_under_ci();

// For the first lines of a test or SetUp that needs the real v2ray: skips the test when v2ray is missing, except
// under CI, where it fails it (a run that skipped every real-core test must not pass there).
#define ORVANE_REQUIRE_V2RAY()                                                                                       \
  if (!::orvane_test::v2ray_available()) {                                                                           \
    if (::orvane_test::running_under_ci()) {                                                                         \
      GTEST_FAIL() << ::orvane_test::v2ray_binary() << " is missing under CI (scripts/install-deps installs v2ray)"; \
    } else {                                                                                                         \
      GTEST_SKIP() << ::orvane_test::v2ray_binary() << " is missing (scripts/install-deps installs v2ray)";          \
    }                                                                                                                \
  }

// Installs the wrapper that runs v2ray with Xray's command line under `target` (for example <data>/bin/xray).
void install_v2ray_as_xray(const std::filesystem::path& target);

// What a core printed for `run -test -c <document>` (it reads the document as it would run it, then ends), and its
// exit code: -1 when it was killed by a signal, could not be started or did not end within kEventLimit (the output
// then says which of the last two). It runs in the asset folder, which V2RAY_LOCATION_ASSET names.
struct DocumentCheck {
  int code = -1;
  std::string output;
};
DocumentCheck check_document_with_core(const std::filesystem::path& exe, const std::filesystem::path& document,
                                       const std::filesystem::path& asset_dir);

class V2rayServer {
 public:
  // `ca` signs the server certificate of the TLS kinds (it must name kTunnelServerName); ignored otherwise.
  // Throws std::runtime_error, with v2ray's output, when the server does not come up within 10 s.
  V2rayServer(TunnelKind kind, std::string redirect_to, const TestCertificateAuthority* ca = nullptr);
  ~V2rayServer();
  V2rayServer(const V2rayServer&) = delete;
  V2rayServer& operator=(const V2rayServer&) = delete;

  TunnelKind kind() const { return kind_; }
  std::uint16_t port() const { return port_; }
  // The server's own temporary folder (configuration and logs), removed with the server.
  const std::filesystem::path& directory() const { return dir_.path(); }

  // A profile without template that reaches this server at ::ffff:127.0.0.1 (127.0.0.1 itself would be a
  // placeholder), with the server's credentials and transport.
  vpn_core::Profile client_profile() const;

  std::string access_log() const;
  // Waits until the access log shows a tunnelled connection to "<host>:<port>" accepted.
  bool wait_for_access(std::string_view host_and_port, std::chrono::milliseconds limit) const;
  // v2ray's error log and console output, for failure messages.
  std::string diagnostics() const;

 private:
  struct Process;

  TunnelKind kind_;
  TempDir dir_;
  ReservedPort reservation_;
  std::uint16_t port_ = 0;
  std::string user_id_;
  std::string password_;
  std::unique_ptr<Process> process_;
};

}  // namespace orvane_test
