// A name that the provider's own dns.hosts send to 127.0.0.1, a freedom outbound that looks names up ("UseIPv4") and
// a narrow rule that sends that one name to it: the request reaches a listener on this computer, though no text of
// the document names the computer's address but the hosts answer, which ad-blocking documents write too. Debian's
// v2ray, whose configuration reader is the Xray core's, runs the document as the client core in a network namespace
// of the test's own, beside a listener on 127.0.0.1 that counts what it accepts.
//
// As the program writes the document, the freedom outbound's final rules begin with the block of this computer,
// which the current Xray core checks against the very address it is about to dial. v2ray 4.34 has no final rules:
// Go's decoder drops the key unread, so the program's document run by v2ray would still reach the listener, and the
// run cannot show the block; the current core is not installed here. What can be shown is shown: the document holds
// the block first, v2ray reads the program's document as it would run it ("-test") without complaint, the connect
// with it starts, and its log says once that this core does not make the check.

#include <gtest/gtest.h>

#include <string>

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

// The provider's document: its own HTTP inbound on `http_port` (which the program replaces by its own), a server, and
// the freedom outbound that the one rule sends "lo.example" to.
Json provider_document(std::uint16_t http_port) {
  Json document = Json::parse(R"({
    "log": {"loglevel": "warning", "access": "none"},
    "inbounds": [{"protocol": "http", "listen": "127.0.0.1", "tag": "http-in", "settings": {}}],
    "outbounds": [
      {"protocol": "vmess", "tag": "proxy", "settings": {"vnext": [{"address": "203.0.113.1", "port": 443,
                                                                    "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}},
      {"protocol": "freedom", "tag": "direct", "settings": {"domainStrategy": "UseIPv4"}}],
    "dns": {"hosts": {"lo.example": "127.0.0.1"}},
    "routing": {"rules": [{"type": "field", "domain": ["full:lo.example"], "outboundTag": "direct"}]}
  })");
  document["inbounds"][0]["port"] = http_port;
  return document;
}

TEST(ProviderFinalRules, TheProgramsDocumentBlocksThisComputerFirstAndAnOlderCoreIsNamed) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  RawHttpServer listener([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nreached");
  });
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);
  ReservedPort provider_http_port;
  const Json provider = provider_document(provider_http_port.port());
  const std::string destination = "http://lo.example:" + std::to_string(listener.port()) + "/";

  {
    // As the provider wrote it, run as it stands.
    auto core = run_as_written(data.path(), provider, provider_http_port.port());
    ASSERT_TRUE(core) << core.error().message();
    const auto fetched = fetch_through_proxy(http_proxy_url(provider_http_port.port()), destination);
    EXPECT_EQ(listener.connections(), 1) << fetched.error;
    EXPECT_EQ(fetched.body, "reached");
  }
  ASSERT_EQ(listener.connections(), 1) << "the provider's path must reach the listener for the rest to show";

  // As the program writes it, through its own connect with v2ray as the installed core.
  ProgramConnection program(data.path());
  auto connected = program.connect(provider);
  ASSERT_TRUE(connected) << connected.error().message();
  const auto written_path = vpn_core::xray_config_path(data.path());
  const Json written = vpn_core::parse_json(read_text(written_path).value_or("")).value_or(Json());
  const Json& freedom = written.at("outbounds").at(1);
  EXPECT_EQ(freedom.at("settings"), Json::parse(R"({"domainStrategy": "UseIPv4", "finalRules":
      [{"action": "block", "ip": ["127.0.0.0/8", "::1", "0.0.0.0/8", "::"]}]})"));
  // Loopback answers stay: the block is what refuses them.
  EXPECT_EQ(written.at("dns").at("hosts").at("lo.example"), "127.0.0.1");

  const DocumentCheck check = check_document_with_core(exe, written_path, data.path() / "bin");
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_NE(check.output.find("Configuration OK"), std::string::npos) << check.output;

  std::string seen;
  ASSERT_TRUE(wait_for_log_line(program.log, "подключено к «provider»", seen)) << seen;
  const std::string older =
      "установленное ядро Xray 4.34.0 старше 26.5.3 и не проверяет, куда подключаются прямые выходы конфига "
      "провайдера; обновите ядро в настройках";
  const auto first = seen.find(older);
  EXPECT_NE(first, std::string::npos) << seen;
  EXPECT_EQ(seen.find(older, first + 1), std::string::npos) << "once per connect\n" << seen;
}

}  // namespace
}  // namespace orvane_test
