// The ECH settings of a stream's TLS settings from outside: where the core asks for the configuration, as it reads
// an echConfigList, and what of them may reach the core.

#include "core/connection/outside_document/ech_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vpn_core {
namespace {

TEST(EchConfigListTest, TheLookupHostIsReadAsTheCoreDialsIt) {
  struct Case {
    const char* config_list;
    // None: a plain configuration, asked nowhere.
    std::optional<std::string> host;
    bool kept;
  };
  const Case cases[] = {
      {"AEX+DQBBpQAgACB/3K6Wc9x1nN3A", std::nullopt, true},
      {"", std::nullopt, true},
      // Text around a form the core only reads with "://" in it stays a configuration to it.
      {"name+udp:1.1.1.1", std::nullopt, true},
      {"cloudflare-ech.com+https://1.1.1.1/dns-query", "1.1.1.1", true},
      {"https://1.1.1.1/dns-query", "1.1.1.1", true},
      {"name+udp://8.8.8.8:53", "8.8.8.8", true},
      {"name+h2c://[2606:4700::1111]:8080/dns-query", "2606:4700::1111", true},
      {"name+https+local://1.1.1.1/dns-query", "1.1.1.1", true},
      {"name+quic+local://9.9.9.9", "9.9.9.9", true},
      {"name+tcp://[::ffff:1.1.1.1]:53", "::ffff:1.1.1.1", true},
      {"name+udp://192.168.1.1:53", "192.168.1.1", false},
      {"name+h2c://127.0.0.1:8080/dns-query", "127.0.0.1", false},
      {"name+tcp+local://10.0.0.1", "10.0.0.1", false},
      {"name+https://[::1]/dns-query", "::1", false},
      {"name+udp://[fe80::1]:53", "fe80::1", false},
      {"name+udp://0.0.0.0:53", "0.0.0.0", false},
      {"name+udp://[::ffff:127.0.0.1]:53", "::ffff:127.0.0.1", false},
      {"name+udp://[ 127.0.0.1 ]:53", "127.0.0.1", false},
      // Names are looked up at connect, through the document's own hosts too.
      {"name+https://dns.google/dns-query", "dns.google", false},
      {"name+udp://localhost:53", "localhost", false},
      {"name+udp://router.lan", "router.lan", false},
      // Forms the program cannot read as one host: no host, user information, two addresses, a broken bracket.
      {"name+udp://:53", "", false},
      {"name+https:///dns-query", "", false},
      {"name+udp://1.1.1.1@127.0.0.1:53", "", false},
      {"name+https://1.1.1.1/x+udp://127.0.0.1", "", false},
      {"name+udp://[1.1.1.1:53", "", false},
      {"name+udp://[1.1.1.1]x:53", "", false},
      {"name+udp://01.1.1.1:53", "01.1.1.1", false},
      // A zone after a public address: a name to the core, that address to Go's dialler.
      {"name+udp://[1.1.1.1%x]:53", "1.1.1.1%x", false},
      {"name+https://[2606:4700::1111%25lo]/dns-query", "2606:4700::1111%25lo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config_list);
    const auto host = ech_lookup_host(c.config_list);
    EXPECT_EQ(host ? std::optional<std::string>(*host) : std::nullopt, c.host);
    EXPECT_EQ(is_kept_ech_config_list(c.config_list), c.kept);
  }
}

TEST(EchConfigListTest, ALookupThatMayReachTheUsersNetworkGoesInEverySpellingAndTheRestStays) {
  Json tls = Json::parse(R"({"serverName": "s.example", "echConfigList": "name+udp://192.168.1.1:53",
                             "EchConfigList": "AEX+", "ECHCONFIGLIST": "name+https://1.1.1.1/dns-query",
                             "echConfigLi\u017Ft": "name+h2c://127.0.0.1:8080/x", "echForceQuery": "full"})");
  RemovedKeys removed;
  keep_known_ech_settings(tls, "tlsSettings", removed);
  EXPECT_EQ(tls, Json::parse(R"({"serverName": "s.example", "EchConfigList": "AEX+",
                                 "ECHCONFIGLIST": "name+https://1.1.1.1/dns-query", "echForceQuery": "full"})"));
  EXPECT_EQ(removed.places(),
            (std::vector<std::string>{"tlsSettings.echConfigList", "tlsSettings.echConfigLi\u017Ft"}));
}

TEST(EchConfigListTest, AValueThatIsNoTextIsLeftToTheCoreWhichRefusesIt) {
  for (const Json& value : {Json(5), Json::array({"name+udp://127.0.0.1"}), Json(nullptr)}) {
    Json tls = {{"echConfigList", value}};
    RemovedKeys removed;
    keep_known_ech_settings(tls, "tlsSettings", removed);
    EXPECT_EQ(tls, Json({{"echConfigList", value}}));
    EXPECT_TRUE(removed.places().empty());
  }
}

}  // namespace
}  // namespace vpn_core
