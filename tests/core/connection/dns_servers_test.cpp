// A provider's DNS servers as the core dials them, and which of them may reach the core.

#include "core/connection/outside_document/dns_servers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vpn_core {
namespace {

TEST(DnsServersTest, TheHostIsReadAsTheCoreDialsIt) {
  struct Case {
    std::string address;
    // None: the system's own resolver or fakedns, which dial no host.
    std::optional<std::string> host;
    bool local;
  };
  const Case cases[] = {
      {"localhost", std::nullopt, false},
      {" localhost", std::nullopt, false},
      {"fakedns", std::nullopt, false},
      {"1.1.1.1", "1.1.1.1", false},
      {"1.1.1.1:53", "1.1.1.1", false},
      {"2606:4700::1111", "2606:4700::1111", false},
      {"[2606:4700::1111]", "2606:4700::1111", false},
      {"[2606:4700::1111]:53", "2606:4700::1111", false},
      {"dns.google", "dns.google", false},
      {"https://dns.google/dns-query", "dns.google", false},
      {"https+local://1.1.1.1/dns-query", "1.1.1.1", false},
      {"quic+local://dns.adguard-dns.com", "dns.adguard-dns.com", false},
      {"tcp://8.8.8.8:53", "8.8.8.8", false},
      {"h2c://[2606:4700::1111]:80/dns-query", "2606:4700::1111", false},
      {"192.168.1.1", "192.168.1.1", true},
      {"192.168.1.1:53", "192.168.1.1", true},
      {"[::1]:53", "::1", true},
      {"[::1]", "::1", true},
      {"::1", "::1", true},
      {"[ 127.0.0.1 ]", "127.0.0.1", true},
      {"\u00a010.0.0.1", "10.0.0.1", true},
      {"fe80::1", "fe80::1", true},
      {"0.0.0.0", "0.0.0.0", true},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
      {"udp://192.168.1.1:53", "192.168.1.1", true},
      {"tcp://127.0.0.1:53", "127.0.0.1", true},
      {"tcp+local://127.0.0.1:5353", "127.0.0.1", true},
      {"https://192.168.1.1/dns-query", "192.168.1.1", true},
      {"https+local://127.0.0.1:8080/dns-query", "127.0.0.1", true},
      {"HTTPS+LOCAL://[::1]:8080/dns-query", "::1", true},
      {"quic+local://10.1.2.3", "10.1.2.3", true},
      {"h2c://169.254.1.1/dns-query", "169.254.1.1", true},
      {"https+local://localhost/dns-query", "localhost", true},
      {"router.lan", "router.lan", true},
      // Another spelling of "localhost" is asked over UDP, at the machine itself.
      {"LOCALHOST", "LOCALHOST", true},
      {"localhost.", "localhost.", true},
      {"localhost:53", "localhost", true},
      // No host: the core dials the machine itself.
      {"", "", true},
      {"udp://:53", "", true},
      {"https+local:///dns-query", "", true},
      // Names of numbers alone, which a system resolver may read as addresses.
      {"127.1", "127.1", true},
      {"2130706433", "2130706433", true},
      {"0x7f.0.0.1", "0x7f.0.0.1", true},
      {"127.0.0.1.", "127.0.0.1.", true},
      {"https+local://0x7f000001/dns-query", "0x7f000001", true},
      {"8.8.8.8.in-addr.arpa", "8.8.8.8.in-addr.arpa", false},
      {"0xcafe.example", "0xcafe.example", false},
      // Forms the program cannot read as one host.
      {"https+local://1.1.1.1@127.0.0.1/dns-query", "", true},
      {"[1.1.1.1", "", true},
      // Neither an IP address without a zone nor a DNS name, which the core and Go's dialler read apart.
      {"[[::ffff:127.0.0.1%x]]", "::ffff:127.0.0.1%x", true},
      {"[2606:4700::1111%eth0]:53", "2606:4700::1111%eth0", true},
      {"https://[1.1.1.1%x]/dns-query", "1.1.1.1%x", true},
      {"https://dns .google/dns-query", "dns .google", true},
      {"dns.google/x", "dns.google/x", true},
      {"tcp://" + std::string(64, 'd') + ".example", std::string(64, 'd') + ".example", true},
      {"dns_1.example", "dns_1.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto host = dns_server_host(c.address);
    EXPECT_EQ(host ? std::optional<std::string>(*host) : std::nullopt, c.host);
    EXPECT_EQ(is_local_dns_server(Json(c.address)), c.local);
    EXPECT_EQ(is_local_dns_server(Json({{"address", c.address}, {"port", 53}})), c.local);
  }
}

TEST(DnsServersTest, LocalServersGoByPlaceInEverySpellingAndTheRestStays) {
  Json document = Json::parse(R"({"dns": {"servers": [
      "1.1.1.1", "tcp+local://127.0.0.1:53", {"address": "8.8.8.8", "port": 53},
      {"Address": "192.168.1.1", "port": 53}, {"address": "1.1.1.1", "ADDRESS": "[::1]"},
      5, null, ["127.0.0.1"], {"port": 53}, "localhost", "fakedns"],
    "Servers": ["https+local://10.0.0.1/dns-query", "https://dns.google/dns-query"],
    "queryStrategy": "UseIPv4"}})");
  RemovedKeys removed;
  drop_local_dns_servers(document, removed);
  EXPECT_EQ(document, Json::parse(R"({"dns": {"servers": [
      "1.1.1.1", {"address": "8.8.8.8", "port": 53}, 5, null, ["127.0.0.1"], {"port": 53}, "localhost", "fakedns"],
    "Servers": ["https://dns.google/dns-query"], "queryStrategy": "UseIPv4"}})"));
  EXPECT_EQ(removed.places(),
            (std::vector<std::string>{"dns.Servers[0]", "dns.servers[1]", "dns.servers[3]", "dns.servers[4]"}));
}

}  // namespace
}  // namespace vpn_core
