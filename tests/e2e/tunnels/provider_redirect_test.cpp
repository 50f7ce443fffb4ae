// A provider's freedom redirects that end on the user's own machine, although neither names it plainly:
// "[127.0.0.1 ]:PORT" (Go's split keeps the space, the core trims it) and a name that the document's own dns.hosts
// send to 127.0.0.1. Debian's v2ray, whose configuration reader is the Xray core's, runs the document as the client
// core in a network namespace of the test's own, beside a listener on 127.0.0.1 that counts what it accepts. As the
// provider wrote it, a request through the HTTP inbound for an address of another network reaches the listener; as
// the program writes it, the same request takes the same outbound and ends without reaching it.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/base/json.h"
#include "core/connection/core_files.h"
#include "tests/support/lib/files.h"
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

// The addresses the requests ask for: routed by the provider's rules to its two freedom outbounds. Nothing answers
// them in the namespace, which has no network but its loopback interface.
constexpr const char* kBracketDestination = "http://10.1.2.3/";
constexpr const char* kNamedDestination = "http://10.1.2.4/";

// The provider's document: its own HTTP inbound on `http_port` (which the program replaces by its own), a server, and
// the two redirects to the listener's port.
Json provider_document(std::uint16_t http_port, std::uint16_t listener_port) {
  const std::string port = std::to_string(listener_port);
  Json document = Json::parse(R"({
    "log": {"loglevel": "warning", "access": "none"},
    "inbounds": [{"protocol": "http", "listen": "127.0.0.1", "tag": "http-in", "settings": {}}],
    "outbounds": [
      {"protocol": "vmess", "tag": "proxy", "settings": {"vnext": [{"address": "203.0.113.1", "port": 443,
                                                                    "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}},
      {"protocol": "freedom", "tag": "bracket", "settings": {}},
      {"protocol": "freedom", "tag": "named", "settings": {"domainStrategy": "UseIPv4"}}],
    "dns": {"hosts": {"printer.example": "127.0.0.1"}},
    "routing": {"rules": [{"type": "field", "ip": ["10.1.2.3"], "outboundTag": "bracket"},
                          {"type": "field", "ip": ["10.1.2.4"], "outboundTag": "named"}]}
  })");
  document["inbounds"][0]["port"] = http_port;
  document["outbounds"][1]["settings"]["redirect"] = "[127.0.0.1 ]:" + port;
  // With UseIPv4 the core looks the name up itself, in dns.hosts first.
  document["outbounds"][2]["settings"]["redirect"] = "printer.example:" + port;
  return document;
}

TEST(ProviderRedirect, TheProgramsDocumentNoLongerReachesTheMachine) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  RawHttpServer listener([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nreached");
  });
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);
  ReservedPort provider_http_port;
  const Json provider = provider_document(provider_http_port.port(), listener.port());

  {
    // As the provider wrote it, run as it stands.
    auto core = run_as_written(data.path(), provider, provider_http_port.port());
    ASSERT_TRUE(core) << core.error().message();

    const auto proxy = http_proxy_url(provider_http_port.port());
    const auto bracket = fetch_through_proxy(proxy, kBracketDestination);
    EXPECT_EQ(listener.connections(), 1) << bracket.error;
    EXPECT_EQ(bracket.body, "reached");
    const auto named = fetch_through_proxy(proxy, kNamedDestination);
    EXPECT_EQ(listener.connections(), 2) << named.error;
    EXPECT_EQ(named.body, "reached");
  }
  ASSERT_EQ(listener.connections(), 2) << "the provider's redirects must reach the listener for the rest to show";

  // As the program writes it: connected through its own connect, which writes configs/xray.json and starts the core.
  ProgramConnection program(data.path());
  auto connected = program.connect(provider);
  ASSERT_TRUE(connected) << connected.error().message();
  const Json written =
      vpn_core::parse_json(read_text(vpn_core::xray_config_path(data.path())).value_or("")).value_or(Json());
  EXPECT_FALSE(written.at("outbounds").at(1).at("settings").contains("redirect")) << written.dump();
  EXPECT_FALSE(written.at("outbounds").at(2).at("settings").contains("redirect")) << written.dump();

  std::string seen;
  const auto proxy = http_proxy_url(program.settings.http_port);
  for (const auto& [destination, outbound] :
       {std::pair{kBracketDestination, "[bracket]"}, {kNamedDestination, "[named]"}}) {
    SCOPED_TRACE(destination);
    // The request's own end: the core answers or closes once its outbound has failed to connect.
    const auto fetched = fetch_through_proxy(proxy, destination);
    EXPECT_NE(fetched.body, "reached");
    EXPECT_TRUE(wait_for_log_line(program.log, std::string("accepted ") + destination + " " + outbound, seen)) << seen;
    EXPECT_EQ(listener.connections(), 2) << fetched.error;
  }
}

}  // namespace
}  // namespace orvane_test
