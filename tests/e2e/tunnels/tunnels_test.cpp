// Real tunnels through Orvane's own connect: the Xray document it writes is run by Debian's v2ray 4.34 (behind the
// v2ray_as_xray wrapper, which takes only the sniffing destination "quic", unknown to 4.34, out of the inbounds)
// against a real v2ray server on 127.0.0.1. The server redirects everything it carries to a loopback web server and
// logs each destination, so a request for a made-up host name that arrives there came through the tunnel. TLS is
// verified against a certificate authority made for the test (SSL_CERT_FILE for the client core), never switched off.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/base/percent_encoding.h"
#include "core/connection/connect.h"
#include "core/connection/core_files.h"
#include "core/connection/core_process.h"
#include "core/connection/manager.h"
#include "core/connection/server_probe.h"
#include "core/connection/stopping.h"
#include "core/import/share_link.h"
#include "core/storage/settings.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/network_namespace.h"
#include "tests/support/lib/proxy_fetch.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using namespace std::chrono_literals;
using vpn_core::CheckState;
using vpn_core::ConnectionState;
using vpn_core::Status;

constexpr std::string_view kCheckUrl = "http://check.test/generate_204";

// The servers are dialled by address; a lookup would mean the machine's DNS, which no test uses.
const vpn_core::HostResolver no_dns = [](const std::string&, std::uint16_t) {
  return std::expected<std::vector<std::string>, std::string>(std::unexpected("no DNS in tests"));
};

class TunnelTest : public ::testing::TestWithParam<TunnelKind> {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_V2RAY();
    install_v2ray_as_xray(vpn_core::xray_exe_path(data_.path()));
    settings_.socks_port = socks_port_.port();
    settings_.http_port = http_port_.port();
  }

  void TearDown() override {
    if (manager_) vpn_core::stop_connection(*manager_);
  }

  // Connects through the server; a failure stops the test with the server's side of the story.
  void connect(const V2rayServer& server) {
    auto connected = vpn_core::connect_profile(*manager_, server.client_profile(), settings_, no_dns);
    ASSERT_TRUE(connected) << connected.error().message() << "\n" << server.diagnostics();
    ASSERT_EQ(manager_->current_status().state, ConnectionState::connected());
  }

  // The latest Status once its check has left Checking.
  Status settled_check() {
    auto receiver = manager_->subscribe_status();
    auto status =
        receiver.wait_for([](const Status& s) { return s.check.kind != CheckState::Kind::Checking; }, kEventLimit);
    return status ? *status : manager_->current_status();
  }

  // Waits until a line of the user-visible log contains the text.
  bool wait_for_log(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (collected_log_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      auto line = log_.recv(left);
      if (line) {
        collected_log_ += line->source + ": " + line->text + "\n";
      } else if (line.error().kind == vpn_core::RecvError::Kind::Closed) {
        return false;
      }
    }
    return true;
  }

  TempDir data_;
  TestCertificateAuthority ca_{"DNS:" + std::string(kTunnelServerName)};
  ScopedEnvironment trust_{"SSL_CERT_FILE", ca_.ca_certificate().string()};
  ScopedEnvironment check_url_{"ORVANE_CONNECTIVITY_CHECK_URL", std::string(kCheckUrl)};
  LoopbackServer web_{[](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("far end", "text/plain"); });
    s.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  }};
  ReservedPort socks_port_;
  ReservedPort http_port_;
  vpn_core::CoreSettings settings_ = vpn_core::core_settings(vpn_core::default_settings(), {});
  std::shared_ptr<vpn_core::Manager> manager_ = std::make_shared<vpn_core::Manager>(data_.path());
  vpn_core::LogReceiver log_ = manager_->subscribe_log();
  std::string collected_log_;
};

// The soft limit of a process's data segment, as /proc shows it ("Max data size  <soft>  <hard>  bytes").
std::optional<std::uint64_t> data_limit_of(std::uint32_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max data size")) continue;
    std::istringstream fields(line.substr(std::string_view("Max data size").size()));
    std::string soft;
    fields >> soft;
    if (soft == "unlimited") return std::nullopt;
    return std::stoull(soft);
  }
  return std::nullopt;
}

// The hosts the web server was asked for, in order.
std::vector<std::string> requested_hosts(const LoopbackServer& web) {
  std::vector<std::string> hosts;
  for (const auto& request : web.requests()) hosts.push_back(request.header("Host"));
  return hosts;
}

TEST_P(TunnelTest, CarriesTrafficFromBothInboundsAndPassesTheInternetCheck) {
  V2rayServer server(GetParam(), web_.authority(), &ca_);
  connect(server);

  auto socks = fetch_through_proxy(socks5h_proxy_url(settings_.socks_port), "http://dest.test/hello");
  ASSERT_TRUE(socks.ok) << socks.error << "\n" << server.diagnostics();
  EXPECT_EQ(socks.status, 200);
  EXPECT_EQ(socks.body, "far end");
  EXPECT_TRUE(server.wait_for_access("dest.test:80", kEventLimit)) << server.access_log();

  auto http = fetch_through_proxy(http_proxy_url(settings_.http_port), "http://web.test/hello");
  ASSERT_TRUE(http.ok) << http.error << "\n" << server.diagnostics();
  EXPECT_EQ(http.status, 200);
  EXPECT_EQ(http.body, "far end");
  EXPECT_TRUE(server.wait_for_access("web.test:80", kEventLimit)) << server.access_log();

  const Status checked = settled_check();
  EXPECT_EQ(checked.check.kind, CheckState::Kind::Ok) << checked.check.message << "\n" << server.diagnostics();
  EXPECT_GE(checked.check.latency_ms, 1u);
  EXPECT_TRUE(server.wait_for_access("check.test:80", kEventLimit)) << server.access_log();

  // All of it under the memory ceiling of every core.
  std::uint32_t core_pid = 0;
  {
    auto state = manager_->lock_state();
    ASSERT_TRUE(state->xray.has_value());
    core_pid = state->xray->child().pid();
  }
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(core_pid) + "/exe"), v2ray_binary());
  EXPECT_EQ(data_limit_of(core_pid), vpn_core::kCoreMemoryCeiling);

  // Nothing reached the web server but through the tunnel: each request carries a made-up name that only the
  // server's redirect leads there.
  auto hosts = requested_hosts(web_);
  std::sort(hosts.begin(), hosts.end());
  EXPECT_EQ(hosts, (std::vector<std::string>{"check.test", "dest.test", "web.test"}));
}

TEST_P(TunnelTest, DisconnectStopsTheClientCore) {
  V2rayServer server(GetParam(), web_.authority(), &ca_);
  connect(server);
  std::uint32_t pid = 0;
  {
    auto state = manager_->lock_state();
    ASSERT_TRUE(state->xray.has_value());
    pid = state->xray->child().pid();
  }
  const auto process = orvane_test::identify_process(pid);
  ASSERT_TRUE(process.has_value());
  // The wrapper replaced itself with v2ray, so the process Orvane holds is the proxy engine itself.
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error),
            std::filesystem::canonical(v2ray_binary()));

  const Status after = vpn_core::stop_connection(*manager_);
  EXPECT_EQ(after.state, ConnectionState::disconnected());
  EXPECT_FALSE(process_alive(*process));
  auto refused = fetch_through_proxy(socks5h_proxy_url(settings_.socks_port), "http://dest.test/hello", 5s);
  EXPECT_FALSE(refused.ok);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TunnelTest,
                         ::testing::Values(TunnelKind::VmessTcp, TunnelKind::VlessWsTls, TunnelKind::TrojanTls,
                                           TunnelKind::ShadowsocksAes128Gcm, TunnelKind::ShadowsocksChacha20),
                         [](const auto& info) { return std::string(tunnel_kind_name(info.param)); });

// A share link to a server whose name is not ASCII: the profile keeps the name percent-encoded, as the link's host
// holds it, and the probe, the lookup, the Xray document and the TLS server name all use its ASCII form. The far end
// is reached by that name through the system resolver, inside a network namespace whose hosts file names it.
class NonAsciiServerNameTest : public TunnelTest {};

constexpr std::string_view kAsciiServerName = "xn--e1afmkfd.xn--p1ai";  // пример.рф

std::string share_link_to(const vpn_core::Profile& server, std::string_view host) {
  const auto encoded = [](std::string_view text) {
    return vpn_core::percent_encode(text, vpn_core::PercentEncodeSet::Userinfo);
  };
  const std::string authority = std::string(host) + ":" + std::to_string(server.port);
  if (const auto* vless = std::get_if<vpn_core::Vless>(&server.protocol)) {
    return "vless://" + encoded(vless->id) + "@" + authority +
           "?type=ws&security=tls&path=" + encoded(server.stream.path.value_or("/")) + "#";
  }
  return "trojan://" + encoded(std::get<vpn_core::Trojan>(server.protocol).password) + "@" + authority;
}

TEST_P(NonAsciiServerNameTest, IsReachedByItsAsciiForm) {
  if (!in_network_namespace({{"127.0.0.1", std::string(kAsciiServerName)}})) return;
  // The certificate names the server only by the ASCII form, which the link leaves to the SNI default.
  TestCertificateAuthority ca("DNS:" + std::string(kAsciiServerName));
  ScopedEnvironment trust("SSL_CERT_FILE", ca.ca_certificate().string());
  V2rayServer server(GetParam(), web_.authority(), &ca);

  auto parsed = vpn_core::parse_share_link(share_link_to(server.client_profile(), "пример.рф"));
  ASSERT_TRUE(parsed) << parsed.error().message();
  const vpn_core::Profile profile = parsed->profile;
  EXPECT_EQ(profile.address, "%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84");
  EXPECT_FALSE(profile.stream.sni);

  const auto probed = vpn_core::probe_server(vpn_core::probe_target(profile), vpn_core::kProbeTimeLimit);
  EXPECT_TRUE(probed.latency_ms) << probed.error.value_or("");

  auto connected = vpn_core::connect_profile(*manager_, profile, settings_);
  ASSERT_TRUE(connected) << connected.error().message() << "\n" << server.diagnostics();
  const auto document = vpn_core::parse_json(read_text(vpn_core::xray_config_path(data_.path())).value_or(""));
  ASSERT_TRUE(document);
  const vpn_core::Json& outbound = document->at("outbounds").at(0);
  const std::string ascii_name(kAsciiServerName);
  EXPECT_NE(outbound.at("settings").dump().find("\"address\":\"" + ascii_name + "\""), std::string::npos)
      << outbound.dump();
  EXPECT_EQ(outbound.at("/streamSettings/tlsSettings/serverName"_json_pointer), ascii_name);

  auto socks = fetch_through_proxy(socks5h_proxy_url(settings_.socks_port), "http://dest.test/hello");
  ASSERT_TRUE(socks.ok) << socks.error << "\n" << server.diagnostics();
  EXPECT_EQ(socks.body, "far end");
  EXPECT_TRUE(server.wait_for_access("dest.test:80", kEventLimit)) << server.access_log();
}

INSTANTIATE_TEST_SUITE_P(TlsKinds, NonAsciiServerNameTest,
                         ::testing::Values(TunnelKind::VlessWsTls, TunnelKind::TrojanTls),
                         [](const auto& info) { return std::string(tunnel_kind_name(info.param)); });

// The client core checks the server's certificate: signed by an authority it does not trust, the tunnel carries
// nothing and the internet check fails.
class UntrustedTunnelTest : public TunnelTest {};

TEST_P(UntrustedTunnelTest, CarriesNothingAndFailsTheInternetCheck) {
  TestCertificateAuthority stranger("DNS:" + std::string(kTunnelServerName));
  V2rayServer server(GetParam(), web_.authority(), &stranger);
  settings_.log_level = "info";  // the Trojan client reports the refused certificate only at this level
  connect(server);

  auto socks = fetch_through_proxy(socks5h_proxy_url(settings_.socks_port), "http://dest.test/hello", 10s);
  EXPECT_FALSE(socks.ok && socks.status == 200) << socks.body;
  const Status checked = settled_check();
  EXPECT_EQ(checked.check.kind, CheckState::Kind::Failed);
  EXPECT_TRUE(wait_for_log("x509: certificate signed by unknown authority", kEventLimit)) << collected_log_;
  EXPECT_TRUE(web_.requests().empty());
  EXPECT_EQ(server.access_log().find("accepted"), std::string::npos) << server.access_log();
}

INSTANTIATE_TEST_SUITE_P(TlsKinds, UntrustedTunnelTest,
                         ::testing::Values(TunnelKind::VlessWsTls, TunnelKind::TrojanTls),
                         [](const auto& info) { return std::string(tunnel_kind_name(info.param)); });

}  // namespace
}  // namespace orvane_test
