// Real tunnels: Orvane's Xray documents run by Debian's v2ray 4.34 (behind the v2ray_as_xray wrapper, which only
// drops the sniffing destination "quic" that 4.34 does not know) against a real v2ray server on 127.0.0.1.

#include <gtest/gtest.h>

#include "core/connection/core_files.h"
#include "core/connection/core_process.h"
#include "core/connection/manager.h"
#include "core/connection/stopping.h"
#include "core/connection/xray_config.h"
#include "core/storage/settings.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/proxy_fetch.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using namespace std::chrono_literals;

class TunnelTest : public ::testing::TestWithParam<TunnelKind> {
 protected:
  void SetUp() override {
    if (!v2ray_available()) GTEST_SKIP() << v2ray_binary() << " is missing (scripts/install-deps installs v2ray)";
  }

  TempDir data_;
  TestCertificateAuthority ca_{"DNS:" + std::string(kTunnelServerName)};
  LoopbackServer web_{[](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("far end", "text/plain"); });
    s.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  }};
};

TEST_P(TunnelTest, WrapperRunsOrvaneDocument) {
  V2rayServer server(GetParam(), web_.authority(), &ca_);
  ScopedEnvironment trust("SSL_CERT_FILE", ca_.ca_certificate().string());
  const auto exe = data_ / "bin" / "xray";
  install_v2ray_as_xray(exe);

  vpn_core::CoreSettings settings = vpn_core::core_settings(vpn_core::default_settings(), {});
  settings.socks_port = free_loopback_port();
  settings.http_port = free_loopback_port();
  auto document = vpn_core::build_xray_config(server.client_profile(), settings, {});
  ASSERT_TRUE(document) << document.error().message();
  const auto config = data_ / "xray.json";
  write_text(config, vpn_core::to_pretty_json(*document));

  vpn_core::Manager manager(data_.path());
  auto core = vpn_core::spawn_core("xray", exe, {"run", "-c", config.string()}, data_.path(), manager.log_channel());
  ASSERT_TRUE(core) << core.error().message();
  auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{settings.socks_port});
  ASSERT_TRUE(ready) << ready.error().message() << "\n" << server.diagnostics();

  auto socks = fetch_through_proxy(socks5h_proxy_url(settings.socks_port), "http://dest.test/hello");
  EXPECT_TRUE(socks.ok) << socks.error << "\n" << server.diagnostics();
  EXPECT_EQ(socks.status, 200);
  EXPECT_EQ(socks.body, "far end");
  EXPECT_TRUE(server.wait_for_access("dest.test:80", 5s)) << server.access_log();

  auto http = fetch_through_proxy(http_proxy_url(settings.http_port), "http://other.test/hello");
  EXPECT_TRUE(http.ok) << http.error;
  EXPECT_EQ(http.status, 200);
  EXPECT_TRUE(server.wait_for_access("other.test:80", 5s)) << server.access_log();

  vpn_core::stop_core(std::move(*core), 3s);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TunnelTest,
                         ::testing::Values(TunnelKind::VmessTcp, TunnelKind::VlessWsTls, TunnelKind::TrojanTls,
                                           TunnelKind::ShadowsocksAes128Gcm, TunnelKind::ShadowsocksChacha20),
                         [](const auto& info) { return std::string(tunnel_kind_name(info.param)); });

}  // namespace
}  // namespace orvane_test
