// VLESS pre-connections in a document from outside, wherever the core reads them.

#include "core/connection/outside_document/pre_connections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

// The protocol and the key are matched in any letter case. Entries of the wrong type, the "x" and
// the 5, are passed over and stay, and a user left without keys remains as {}.
TEST(PreConnectionsTest, TestpreGoesFromVlessSettingsAndUsersInEverySpelling) {
  Json outbound = Json::parse(R"({"protocol": "VLESS", "settings": {"testpre": 2000, "TestPre": 1, "testseed": [1, 2],
      "vnext": [{"address": "203.0.113.9", "port": 443, "users": [{"id": "u", "TESTPRE": 4}, "x"]}, 5],
      "Vnext": [{"users": [{"testpre": 8}]}]}})");
  RemovedKeys removed;
  drop_pre_connections(outbound, "outbounds[2]", removed);
  EXPECT_EQ(outbound, Json::parse(R"({"protocol": "VLESS", "settings": {"testseed": [1, 2],
      "vnext": [{"address": "203.0.113.9", "port": 443, "users": [{"id": "u"}, "x"]}, 5],
      "Vnext": [{"users": [{}]}]}})"));
  // The keys of the settings come first, then those of the users. Capitals sort before small
  // letters, so TestPre precedes testpre and Vnext precedes vnext.
  EXPECT_EQ(removed.places(), (std::vector<std::string>{
                                  "outbounds[2].settings.TestPre",
                                  "outbounds[2].settings.testpre",
                                  "outbounds[2].settings.Vnext[0].users[0].testpre",
                                  "outbounds[2].settings.vnext[0].users[0].TESTPRE",
                              }));
}

// "vless2" shows that the whole protocol name is compared, not its beginning. The copy taken
// beforehand proves that nothing else changed either.
TEST(PreConnectionsTest, OtherProtocolsDoNotReadIt) {
  for (const char* protocol : {"vmess", "trojan", "vless2"}) {
    Json outbound = {{"protocol", protocol}, {"settings", {{"testpre", 2000}}}};
    const Json before = outbound;
    RemovedKeys removed;
    drop_pre_connections(outbound, "outbounds[0]", removed);
    EXPECT_EQ(outbound, before) << protocol;
  }
}

}  // namespace
}  // namespace vpn_core
