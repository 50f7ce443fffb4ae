// The socket options of a stream from outside that reach the core, matched as the core reads keys.

#include "core/connection/outside_document/socket_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connection/outside_document/stream_settings.h"

namespace vpn_core {
namespace {

TEST(SocketOptionsTest, OnlyWhatShapesTheSocketStaysInEverySpelling) {
  struct Case {
    const char* key;
    bool kept;
  };
  const Case cases[] = {
      {"domainStrategy", true},
      {"DomainStrategy", true},
      {"dialerProxy", true},
      {"tcpFastOpen", true},
      {"tcpKeepAliveInterval", true},
      {"TCPKEEPALIVEIDLE", true},
      {"tcpCongestion", true},
      {"tcpWindowClamp", true},
      {"tcpMaxSeg", true},
      {"tcpUserTimeout", true},
      {"v6only", true},
      {"V6Only", true},
      {"tcpMptcp", true},
      {"happyEyeballs", true},
      {"tcpFa\u017FtOpen", true},
      {"addressPortStrategy", false},
      {"AddressPortStrategy", false},
      {"addre\u017F\u017FPortStrategy", false},
      {"customSockopt", false},
      {"CUSTOMSOCKOPT", false},
      {"interface", false},
      {"Interface", false},
      {"mark", false},
      {"MAR\u212A", false},
      {"tproxy", false},
      {"acceptProxyProtocol", false},
      {"penetrate", false},
      {"trustedXForwardedFor", false},
      {"futureOption", false},
      {"domainStrategy ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Json sockopt = {{c.key, 1}};
    RemovedKeys removed;
    keep_known_socket_options(sockopt, "streamSettings.sockopt", removed);
    if (c.kept) {
      EXPECT_EQ(sockopt, Json({{c.key, 1}}));
      EXPECT_TRUE(removed.places().empty());
    } else {
      EXPECT_EQ(sockopt, Json::object());
      EXPECT_EQ(removed.places(), std::vector<std::string>{std::string("streamSettings.sockopt.") + c.key});
    }
  }
}

TEST(SocketOptionsTest, HappyEyeballsDialAtMostAsOftenAsTheCoreDoesByItself) {
  struct Case {
    Json dials;
    bool kept;
  };
  const Case cases[] = {
      {4, true},
      {0, true},
      {1, true},
      {5, false},
      {4000, false},
      {-1, false},
      {4.0, false},
      {"4", false},
      {nullptr, false},
      {Json::array({4}), false},
      {static_cast<std::uint64_t>(1) << 63, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dials.dump());
    for (const char* key : {"maxConcurrentTry", "MaxConcurrentTry", "MAXCONCURRENTTRY"}) {
      Json sockopt = {{"HappyEyeballs", {{key, c.dials}, {"tryDelayMs", 250}}}};
      RemovedKeys removed;
      keep_known_socket_options(sockopt, "sockopt", removed);
      if (c.kept) {
        EXPECT_EQ(sockopt["HappyEyeballs"], Json({{key, c.dials}, {"tryDelayMs", 250}}));
        EXPECT_TRUE(removed.places().empty());
      } else {
        EXPECT_EQ(sockopt["HappyEyeballs"], Json({{"tryDelayMs", 250}}));
        EXPECT_EQ(removed.places(), std::vector<std::string>{std::string("sockopt.HappyEyeballs.") + key});
      }
    }
  }
}

TEST(SocketOptionsTest, AValueThatIsNoObjectIsLeftToTheCore) {
  for (const Json& value : {Json(nullptr), Json("mark"), Json::array({"interface"}), Json(7)}) {
    Json sockopt = value;
    RemovedKeys removed;
    keep_known_socket_options(sockopt, "sockopt", removed);
    EXPECT_EQ(sockopt, value);
    EXPECT_TRUE(removed.places().empty());
  }
  Json happy_text = {{"happyEyeballs", "many"}};
  RemovedKeys removed;
  keep_known_socket_options(happy_text, "sockopt", removed);
  EXPECT_EQ(happy_text, Json({{"happyEyeballs", "many"}}));
}

// The ECH lookup's own socket options ("echSockopt" of the TLS settings) are socket options like the stream's,
// wherever stream settings stand: in the stream, in a download leg, in a link's XHTTP extra.
TEST(SocketOptionsTest, TheEchLookupsSocketOptionsFollowTheSameRule) {
  struct Case {
    const char* what;
    const char* stream;
    bool xhttp_extra;
    const char* at;
    const char* place;
  };
  const Case cases[] = {
      {"the stream's", R"({"tlsSettings": {"echSockopt": %}})", false, "/tlsSettings/echSockopt",
       "streamSettings.tlsSettings.echSockopt"},
      {"in other spellings", R"({"TLSSettings": {"EchSockOpt": %}})", false, "/TLSSettings/EchSockOpt",
       "streamSettings.TLSSettings.EchSockOpt"},
      {"a download leg's", R"({"xhttpSettings": {"extra": {"downloadSettings": {"address": "203.0.113.9",
           "port": 443, "tlsSettings": {"echSockopt": %}}}}})",
       false, "/xhttpSettings/extra/downloadSettings/tlsSettings/echSockopt",
       "streamSettings.xhttpSettings.extra.downloadSettings.tlsSettings.echSockopt"},
      {"a link's XHTTP extra", R"({"downloadSettings": {"address": "203.0.113.9", "port": 443,
           "tlsSettings": {"echSockopt": %}}})",
       true, "/downloadSettings/tlsSettings/echSockopt", "streamSettings.downloadSettings.tlsSettings.echSockopt"},
  };
  const std::string sockopt = R"({"interface": "eth0", "dialerProxy": "proxy", "mark": 1})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.stream;
    text.replace(text.find('%'), 1, sockopt);
    Json stream = Json::parse(text);
    RemovedKeys removed;
    ASSERT_TRUE(c.xhttp_extra ? keep_known_xhttp_settings(stream, "streamSettings", removed)
                              : keep_known_stream_settings(stream, "streamSettings", removed));
    EXPECT_EQ(stream.at(Json::json_pointer(c.at)), Json::parse(R"({"dialerProxy": "proxy"})"));
    EXPECT_EQ(removed.places(),
              (std::vector<std::string>{std::string(c.place) + ".interface", std::string(c.place) + ".mark"}));
  }
}

}  // namespace
}  // namespace vpn_core
