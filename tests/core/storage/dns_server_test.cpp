/*
 * Feeds parse_dns_server a table of texts, each paired with the expected server or the exact
 * refusal, and then checks which parsed servers count as IP addresses. Input without a scheme is
 * read as a host with an optional port and gives a UDP server, while a scheme selects the kind of
 * server and its default port. Similar hosts appear in both forms because letter case and
 * non-ASCII names are treated differently in each.
 */
#include "core/storage/dns_server.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

struct DnsCase {
  std::string input;
  std::variant<DnsServer, std::string> expected;  // a server, or the refusal text
};

// In the plain form surrounding white space is cut first, U+3000 included. The port defaults to
// 53; 0, 65535 and a leading plus are accepted, 65536 is not. An IPv6 address is rewritten in
// short lower-case form, so 2001:DB8:0:0:0:0:0:1 becomes 2001:db8::1, while a name keeps its case.
// Brackets require a port, so [2001:db8::1] alone is refused for its port.
TEST(ParseDnsServer, PlainAndUrlFormsWithTheirMessages) {
  const std::vector<DnsCase> cases = {
      // plain form
      {"1.1.1.1", DnsUdp{"1.1.1.1", 53}},
      {"  8.8.8.8\t", DnsUdp{"8.8.8.8", 53}},
      {"1.1.1.1:5353", DnsUdp{"1.1.1.1", 5353}},
      {"0:0:0:0:0:0:0:1", DnsUdp{"::1", 53}},
      {"2001:DB8:0:0:0:0:0:1", DnsUdp{"2001:db8::1", 53}},
      {"[2001:db8::1]:5353", DnsUdp{"2001:db8::1", 5353}},
      {"[2001:db8::1]", std::string("некорректный порт в «[2001:db8::1]»")},
      {"Dns.Example", DnsUdp{"Dns.Example", 53}},
      {"dns.example:+53", DnsUdp{"dns.example", 53}},
      {"dns.example:65535", DnsUdp{"dns.example", 65535}},
      {"dns.example:0", DnsUdp{"dns.example", 0}},
      {"1.1.1.1:0", DnsUdp{"1.1.1.1", 0}},
      {"dns.example:65536", std::string("некорректный порт в «dns.example:65536»")},
      {"dns.example:abc", std::string("некорректный порт в «dns.example:abc»")},
      {"dns.example:-1", std::string("некорректный порт в «dns.example:-1»")},
      {"dns.example:+", std::string("некорректный порт в «dns.example:+»")},
      {"dns.example:", std::string("некорректный порт в «dns.example:»")},
      {":53", std::string("«» не похоже на адрес DNS-сервера")},
      {"dns_server", std::string("«dns_server» не похоже на адрес DNS-сервера")},
      {"dns/x", std::string("«dns/x» не похоже на адрес DNS-сервера")},
      {"user@dns", std::string("«user@dns» не похоже на адрес DNS-сервера")},
      {"dns%41", std::string("«dns%41» не похоже на адрес DNS-сервера")},
      {"днс.рф", std::string("«днс.рф» не похоже на адрес DNS-сервера")},
      {"01.1.1.1", DnsUdp{"01.1.1.1", 53}},
      {"", std::string("адрес DNS-сервера не указан")},
      {" \t\u3000", std::string("адрес DNS-сервера не указан")},
      // URL form
      {"udp://1.1.1.1", DnsUdp{"1.1.1.1", 53}},
      {"tcp://1.1.1.1", DnsTcp{"1.1.1.1", 53}},
      {"tls://1.1.1.1", DnsTls{"1.1.1.1", 853}},
      {"tls://dns.example:8853", DnsTls{"dns.example", 8853}},
      {"https://dns.example", DnsHttps{"dns.example", 443, "/dns-query"}},
      {"https://dns.example/", DnsHttps{"dns.example", 443, "/dns-query"}},
      {"https://dns.example:443/q", DnsHttps{"dns.example", 443, "/q"}},
      {"https://DNS.Example:8443/resolve?name=x#f", DnsHttps{"dns.example", 8443, "/resolve"}},
      {"HTTPS://1.1.1.1/dns-query", DnsHttps{"1.1.1.1", 443, "/dns-query"}},
      {"https://user:pw@dns.example/p", DnsHttps{"dns.example", 443, "/p"}},
      {"udp://[2001:db8::1]:53", DnsUdp{"2001:db8::1", 53}},
      {"tcp://Dns.Example/ignored", DnsTcp{"Dns.Example", 53}},
      {"quic://dns.example",
       std::string("протокол DNS «quic» не поддерживается — используйте udp, tcp, tls или https")},
      {"h3://1.1.1.1", std::string("протокол DNS «h3» не поддерживается — используйте udp, tcp, tls или https")},
      {"quic://dns_x", std::string("«dns_x» не похоже на адрес DNS-сервера")},
      {"udp://днс.рф", std::string("«%D0%B4%D0%BD%D1%81.%D1%80%D1%84» не похоже на адрес DNS-сервера")},
      {"https://", std::string("не удалось разобрать «https://»")},
      {"https://a b", std::string("не удалось разобрать «https://a b»")},
      {"udp://", std::string("в «udp://» нет адреса сервера")},
      {"tls:///path", std::string("в «tls:///path» нет адреса сервера")},
      {"://x", std::string("не удалось разобрать «://x»")},
  };
  for (const auto& [input, expected] : cases) {
    const auto parsed = parse_dns_server(input);
    // The alternative held by the variant picks the check: a server means the parse has to
    // succeed, a string means it has to fail with that text.
    if (const auto* server = std::get_if<DnsServer>(&expected)) {
      ASSERT_TRUE(parsed) << input << ": " << parsed.error();
      EXPECT_EQ(*parsed, *server) << input;
    } else {
      ASSERT_FALSE(parsed) << input;
      EXPECT_EQ(parsed.error(), std::get<std::string>(expected)) << input;
    }
  }
}

TEST(ParseDnsServer, IpHostsAreRecognised) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"tls://1.1.1.1", true},        {"https://[2606:4700::1111]/dns-query", true},
      {"https://dns.example", false}, {"01.1.1.1", false},
      {"1.1.1.1:53", true},           {"999.1.1.1", false},
  };
  for (const auto& [input, is_ip] : cases) {
    const auto parsed = parse_dns_server(input);
    ASSERT_TRUE(parsed) << input;
    EXPECT_EQ(dns_server_is_ip(*parsed), is_ip) << input;
  }
}

}  // namespace
}  // namespace vpn_core
