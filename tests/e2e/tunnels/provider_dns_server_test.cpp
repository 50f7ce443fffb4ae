// A provider's DNS server on the user's own machine, given in a "+local" form the core dials itself, outside routing:
// "https+local://127.0.0.1:PORT/dns-query" (Debian's v2ray 4.34 reads DNS over HTTPS in this form; it reads
// "tcp+local://" as the name of a plain DNS server). Debian's v2ray, whose configuration reader is the Xray core's,
// runs the document as the client core in a network namespace of the test's own, beside a listener on 127.0.0.1
// that counts what it accepts. With routing's "IPOnDemand" every name a request carries is looked up for the rules:
// as the provider wrote it, a request for a name through the HTTP inbound makes the core open a connection to the
// listener; as the program writes it, the same request is routed after asking only the provider's public server.

#include <gtest/gtest.h>

#include <string>

#include "core/base/json.h"
#include "core/connection/core_files.h"
#include "tests/support/lib/eventually.h"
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

// The name the request carries: the core asks its own DNS servers, never the machine's resolver, and the answer
// never comes, since nothing in the namespace answers DNS.
constexpr const char* kDestination = "http://site.example/";

// The provider's document: its own HTTP inbound on `http_port` (which the program replaces by its own), a server,
// the machine's DNS server at the listener's port before a public one, and a rule on an address, for which routing
// looks every name up.
Json dns_server_document(std::uint16_t http_port, std::uint16_t listener_port) {
  Json document = Json::parse(R"({
    "log": {"loglevel": "warning", "access": "none"},
    "inbounds": [{"protocol": "http", "listen": "127.0.0.1", "tag": "http-in", "settings": {}}],
    "outbounds": [
      {"protocol": "vmess", "tag": "proxy", "settings": {"vnext": [{"address": "203.0.113.1", "port": 443,
                                                                    "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}},
      {"protocol": "freedom", "tag": "direct", "settings": {}}],
    "dns": {"servers": ["203.0.113.53"]},
    "routing": {"domainStrategy": "IPOnDemand",
                "rules": [{"type": "field", "ip": ["198.51.100.9"], "outboundTag": "direct"}]}
  })");
  document["inbounds"][0]["port"] = http_port;
  document["dns"]["servers"].insert(document["dns"]["servers"].begin(),
                                    "https+local://127.0.0.1:" + std::to_string(listener_port) + "/dns-query");
  return document;
}

TEST(ProviderDnsServer, TheProgramsDocumentNoLongerAsksTheMachine) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  RawHttpServer listener([](const std::string&) { return std::string(); });
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);
  ReservedPort provider_http_port;
  const Json provider = dns_server_document(provider_http_port.port(), listener.port());

  {
    // As the provider wrote it, run as it stands: the request waits for the lookup, which opens the connection.
    auto core = run_as_written(data.path(), provider, provider_http_port.port());
    ASSERT_TRUE(core) << core.error().message();
    const auto fetched = fetch_through_proxy(http_proxy_url(provider_http_port.port()), kDestination);
    EXPECT_TRUE(eventually([&] { return listener.connections() > 0; })) << fetched.error;
  }
  ASSERT_GT(listener.connections(), 0) << "the provider's DNS server must reach the listener for the rest to show";
  const int reached = listener.connections();

  ProgramConnection program(data.path());
  auto connected = program.connect(provider);
  ASSERT_TRUE(connected) << connected.error().message();
  const Json written =
      vpn_core::parse_json(read_text(vpn_core::xray_config_path(data.path())).value_or("")).value_or(Json());
  EXPECT_EQ(written.at("dns").at("servers"), Json::array({"203.0.113.53"})) << written.dump();

  // Routing has looked the name up once the core says where the request went.
  std::string seen;
  const auto fetched = fetch_through_proxy(http_proxy_url(program.settings.http_port), kDestination);
  EXPECT_TRUE(wait_for_log_line(program.log, std::string("accepted ") + kDestination + " [proxy]", seen)) << seen;
  EXPECT_EQ(listener.connections(), reached) << fetched.error;
}

}  // namespace
}  // namespace orvane_test
