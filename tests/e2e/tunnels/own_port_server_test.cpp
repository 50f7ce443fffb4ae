// A server at the program's own SOCKS or HTTP inbound hands every request back to the core, which runs out of file
// descriptors within a second. Connect refuses such a profile before a core starts; the user's own proxy on
// 127.0.0.1 at another port (here a real v2ray server) still carries traffic. Run in a network namespace of the
// test's own, with Debian's v2ray as the client core behind the v2ray_as_xray wrapper. A server that is the program's
// own inbound only as the core reads it is refused too: "[ 127.0.0.1 ]" (the core strips the brackets, then trims the
// white space), " [127.0.0.1] " (a name, dialled at what its brackets hold), a name that dns.hosts send on through
// another name to 127.0.0.1, and "[[::ffff:127.0.0.1%x]]" (a name to the core, 127.0.0.1 with a zone to Go's
// dialler), which no server may be at. Run as the provider wrote them, at a listener that counts what it accepts,
// all reach it.

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/connection/connect.h"
#include "core/connection/core_files.h"
#include "core/connection/local_ports.h"
#include "core/connection/manager.h"
#include "core/connection/stopping.h"
#include "core/connection/xray_config.h"
#include "core/storage/settings.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/network_namespace.h"
#include "tests/support/lib/provider_document_run.h"
#include "tests/support/lib/proxy_fetch.h"
#include "tests/support/lib/raw_http_server.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using vpn_core::Json;

// A provider's document with the server's own outbound (its credentials and transport), dialled at host and port.
Json provider_document(const vpn_core::Profile& server, const vpn_core::CoreSettings& settings, const std::string& host,
                       std::uint16_t port) {
  const Json own = vpn_core::build_xray_config(server, settings, {}).value();
  Json outbound = own.at("outbounds").at(0);
  Json& entry = outbound.at("settings").at("vnext").at(0);
  entry["address"] = host;
  entry["port"] = port;
  return Json{{"outbounds", Json::array({outbound, {{"protocol", "freedom"}, {"tag", "direct"}}})}};
}

TEST(OwnPortServer, IsRefusedBeforeACoreStartsWhileTheUsersOwnProxyOnAnotherPortCarries) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  TempDir data;
  install_v2ray_as_xray(vpn_core::xray_exe_path(data.path()));
  LoopbackServer web([](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("far end", "text/plain"); });
  });
  V2rayServer server(TunnelKind::VmessTcp, web.authority());
  ReservedPort socks_port;
  ReservedPort http_port;
  ScopedEnvironment check_url("ORVANE_CONNECTIVITY_CHECK_URL", std::string("http://check.test/generate_204"));
  vpn_core::CoreSettings settings = vpn_core::core_settings(vpn_core::default_settings(), {});
  settings.socks_port = socks_port.port();
  settings.http_port = http_port.port();
  auto manager = std::make_shared<vpn_core::Manager>(data.path());
  const vpn_core::HostResolver no_dns = [](const std::string&, std::uint16_t) {
    return std::expected<std::vector<std::string>, std::string>(std::unexpected("no DNS in tests"));
  };

  const auto template_profile = [&](const std::string& host, std::uint16_t port) {
    vpn_core::Profile profile = server.client_profile();
    profile.template_ = provider_document(server.client_profile(), settings, host, port);
    return profile;
  };
  vpn_core::Profile own_link = server.client_profile();
  own_link.port = settings.http_port;
  const std::string socks = std::to_string(settings.socks_port);
  const std::string http = std::to_string(settings.http_port);
  struct Case {
    vpn_core::Profile profile;
    std::string refusal;
  };
  const std::string loop = " из настроек): каждый запрос возвращался бы в ядро по кругу — такой конфиг не запускается";
  const Case cases[] = {
      {template_profile("127.0.0.1", settings.socks_port),
       "сервер «127.0.0.1:" + socks + "» — это вход самой программы (порт SOCKS" + loop},
      {template_profile("LOCALHOST.", settings.http_port),
       "сервер «LOCALHOST.:" + http + "» — это вход самой программы (порт HTTP" + loop},
      {own_link, "сервер «[::ffff:127.0.0.1]:" + http + "» — это вход самой программы (порт HTTP" + loop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    auto connected = vpn_core::connect_profile(*manager, c.profile, settings, no_dns);
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message(), c.refusal);
    EXPECT_EQ(manager->current_status().state, vpn_core::ConnectionState::failed(c.refusal));
    EXPECT_FALSE(std::filesystem::exists(vpn_core::xray_config_path(data.path())));
    // No core was started: nothing listens on the inbounds it would have looped through.
    EXPECT_FALSE(vpn_core::port_is_busy(settings.socks_port));
    EXPECT_FALSE(vpn_core::port_is_busy(settings.http_port));
  }

  auto connected = vpn_core::connect_profile(*manager, template_profile("127.0.0.1", server.port()), settings, no_dns);
  ASSERT_TRUE(connected) << connected.error().message() << "\n" << server.diagnostics();
  const auto fetched = fetch_through_proxy(socks5h_proxy_url(settings.socks_port), "http://dest.test/hello");
  EXPECT_EQ(fetched.body, "far end") << fetched.error << "\n" << server.diagnostics();
  vpn_core::stop_connection(*manager);
}

// A provider's document with its own HTTP inbound on `http_port`, whose every request goes to a VMess server at
// `address` and `port`, dialled through a freedom outbound that looks its name up in dns.hosts (v2ray 4.34 has no
// "domainStrategy" of its own in sockopt).
Json provider_reaching(const std::string& address, std::uint16_t port, std::uint16_t http_port) {
  Json document = Json::parse(R"({
    "inbounds": [{"protocol": "http", "listen": "127.0.0.1", "tag": "http-in", "settings": {}}],
    "outbounds": [
      {"protocol": "vmess", "tag": "proxy", "proxySettings": {"tag": "resolve"},
       "settings": {"vnext": [{"users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}},
      {"protocol": "freedom", "tag": "resolve", "settings": {"domainStrategy": "UseIP"}}],
    "dns": {"hosts": {"srv.example": "hop.example", "hop.example": "127.0.0.1"}}
  })");
  document["inbounds"][0]["port"] = http_port;
  Json& server = document["outbounds"][0]["settings"]["vnext"][0];
  server["address"] = address;
  server["port"] = port;
  return document;
}

TEST(OwnPortServer, AsTheCoreReadsTheAddressAndTheHostsItIsRefusedBeforeACoreStarts) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  TempDir data;
  install_v2ray_as_xray(vpn_core::xray_exe_path(data.path()));
  RawHttpServer listener([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nreached");
  });
  const std::string loop = " из настроек): каждый запрос возвращался бы в ядро по кругу — такой конфиг не запускается";
  struct Case {
    const char* address;
    // The server as the refusal names it.
    const char* read_as;
    // Refused as an address the core and Go's dialler read apart, rather than as the program's own inbound.
    bool unreadable = false;
  };
  // " [127.0.0.1] " is a name to the core, which its dialer splits off its brackets as it splits an IPv6 address;
  // "[[::ffff:127.0.0.1%x]]" loses one pair to the core and stays a name (the zone stops its IP reader), which Go's
  // dialler reads as 127.0.0.1 with a zone.
  for (const Case& c :
       {Case{"[ 127.0.0.1 ]", "127.0.0.1"}, Case{" [127.0.0.1] ", "[127.0.0.1]"}, Case{"srv.example", "srv.example"},
        Case{"[[::ffff:127.0.0.1%x]]", "[::ffff:127.0.0.1%x]", true}}) {
    SCOPED_TRACE(c.address);
    {
      // As the provider wrote it, at the listener: the core dials 127.0.0.1.
      ReservedPort http_port;
      const int before = listener.connections();
      auto core = run_as_written(data.path(), provider_reaching(c.address, listener.port(), http_port.port()),
                                 http_port.port());
      ASSERT_TRUE(core) << core.error().message();
      const auto fetched = fetch_through_proxy(http_proxy_url(http_port.port()), "http://10.1.2.3/");
      EXPECT_GT(listener.connections(), before) << fetched.error;
      vpn_core::stop_core(std::move(*core), vpn_core::kXrayStopGrace);
    }
    // At the program's own SOCKS port, through its connect.
    ProgramConnection program(data.path());
    std::filesystem::remove(vpn_core::xray_config_path(data.path()));
    const std::uint16_t socks = program.settings.socks_port;
    auto connected = program.connect(provider_reaching(c.address, socks, program.settings.http_port));
    ASSERT_FALSE(connected);
    const std::string refusal =
        c.unreadable ? std::string("адрес сервера «") + c.read_as +
                           "» ядро не сможет прочитать как IP-адрес или имя — такой профиль не запускается"
                     : std::string("сервер «") + c.read_as + ":" + std::to_string(socks) +
                           "» — это вход самой программы (порт SOCKS" + loop;
    EXPECT_EQ(connected.error().message(), refusal);
    EXPECT_FALSE(std::filesystem::exists(vpn_core::xray_config_path(data.path())));
    EXPECT_FALSE(vpn_core::port_is_busy(program.settings.socks_port));
    EXPECT_FALSE(vpn_core::port_is_busy(program.settings.http_port));
  }
}

}  // namespace
}  // namespace orvane_test
