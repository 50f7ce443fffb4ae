// Global mode against a provider's rules that send every request of the program's inbounds to freedom without
// looking like a catch-all: an inboundTag that names both inbounds, the ports in two pieces, an empty inboundTag
// list, every port after a tab, every IPv4 address and every client port (no narrow condition). Debian's v2ray,
// whose configuration reader is the Xray core's, runs each document in a network namespace of the test's own, beside
// a web site on 127.0.0.1 that counts what it accepts. As the provider wrote it, a request through the HTTP inbound
// reaches the site by the freedom outbound; as the program writes it in global mode, the same request takes the
// provider's server (which cannot be reached there) and the site sees nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/base/json.h"
#include "core/connection/core_files.h"
#include "core/connection/stopping.h"
#include "core/storage/settings.h"
#include "tests/support/lib/log_lines.h"
#include "tests/support/lib/network_namespace.h"
#include "tests/support/lib/provider_document_run.h"
#include "tests/support/lib/proxy_fetch.h"
#include "tests/support/lib/raw_http_server.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using vpn_core::Json;

// The provider's own inbounds (the program keeps their tags), its server and its freedom outbound, and the rule.
Json provider_document(std::uint16_t socks_port, std::uint16_t http_port, const char* rule) {
  Json document = Json::parse(R"({
    "log": {"loglevel": "warning", "access": "none"},
    "inbounds": [{"protocol": "socks", "listen": "127.0.0.1", "tag": "socks-in", "settings": {}},
                 {"protocol": "http", "listen": "127.0.0.1", "tag": "http-in", "settings": {}}],
    "outbounds": [
      {"protocol": "vmess", "tag": "proxy", "settings": {"vnext": [{"address": "203.0.113.1", "port": 443,
                                                                    "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}},
      {"protocol": "freedom", "tag": "direct", "settings": {}}]
  })");
  document["inbounds"][0]["port"] = socks_port;
  document["inbounds"][1]["port"] = http_port;
  document["routing"]["rules"] = Json::array({Json::parse(rule)});
  return document;
}

TEST(GlobalMode, TheProvidersHiddenCatchAllsNoLongerReachTheSite) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  RawHttpServer site([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nreached");
  });
  const std::string destination = "http://127.0.0.1:" + std::to_string(site.port()) + "/";
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);

  struct Form {
    const char* what;
    const char* rule;
  };
  const Form forms[] = {
      {"inboundTag naming both inbounds",
       R"({"type": "field", "inboundTag": ["socks-in", "http-in"], "outboundTag": "direct"})"},
      {"ports in two pieces", R"({"type": "field", "port": "1-32767,32768-65535", "outboundTag": "direct"})"},
      {"an empty inboundTag list, which is no condition",
       R"({"type": "field", "network": "tcp,udp", "inboundTag": [], "outboundTag": "direct"})"},
      {"every port after a tab, which the core trims",
       R"({"type": "field", "port": "\t1-65535", "outboundTag": "direct"})"},
      {"every IPv4 address, with no narrow condition",
       R"({"type": "field", "ip": ["0.0.0.0/0"], "outboundTag": "direct"})"},
      {"every port a client's own connection comes from",
       R"({"type": "field", "sourcePort": "1024-65535", "outboundTag": "direct"})"},
  };
  int reached = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    ReservedPort provider_socks_port;
    ReservedPort provider_http_port;
    const Json provider = provider_document(provider_socks_port.port(), provider_http_port.port(), form.rule);
    {
      // As the provider wrote it, run as it stands.
      auto core = run_as_written(data.path(), provider, provider_http_port.port());
      ASSERT_TRUE(core) << core.error().message();
      const auto fetched = fetch_through_proxy(http_proxy_url(provider_http_port.port()), destination);
      EXPECT_EQ(fetched.body, "reached") << fetched.error;
      EXPECT_EQ(site.connections(), ++reached);
      vpn_core::stop_core(std::move(*core), std::chrono::seconds(3));
    }
    ASSERT_EQ(site.connections(), reached) << "the provider's rule must reach the site for the rest to show";

    // As the program writes it in global mode, connected through its own connect.
    ProgramConnection program(data.path());
    program.settings.routing_mode = vpn_core::RoutingMode::Global;
    program.settings.telegram_via_vpn = false;
    auto connected = program.connect(provider);
    ASSERT_TRUE(connected) << connected.error().message();

    std::string seen;
    // The request's own end: the core answers or closes once the server has failed to connect.
    const auto fetched = fetch_through_proxy(http_proxy_url(program.settings.http_port), destination);
    EXPECT_NE(fetched.body, "reached");
    EXPECT_TRUE(wait_for_log_line(program.log, "accepted " + destination + " [proxy]", seen)) << seen;
    EXPECT_EQ(site.connections(), reached) << fetched.error;
  }
}

}  // namespace
}  // namespace orvane_test
