// XHTTP download legs as the core reads them: where they are dialled, which go, which refuse the profile, which
// names connecting looks up and how the document then dials them.

#include "core/connection/outside_document/download_legs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connection/outside_document/stream_settings.h"
#include "tests/core/connection/golden.h"

namespace vpn_core {
namespace {

using orvane_test::ip;

// Feeds stream settings, DNS answers and whole documents to the download leg functions and
// compares the edited JSON, the removed paths or the Russian refusal text with fixed expectations.
// A leg is first filtered or refused by its written address, then by the document's own hosts
// entries and by the looked-up answers, and last it is pinned to the address that connecting
// chose. Each test calls the functions directly with its own input, so nothing is shared and the
// tests may run in any order.
Json stream_with_leg(Json address) {
  Json leg = {{"port", 443}, {"security", "tls"}};
  // A discarded value stands for "no address key at all", which differs from the null case in the
  // table: null is written into the leg, discarded leaves the key out.
  if (!address.is_discarded()) leg["address"] = std::move(address);
  return {{"network", "xhttp"}, {"xhttpSettings", {{"path", "/x"}, {"extra", {{"downloadSettings", leg}}}}}};
}

// Three outcomes are told apart: the stream comes back unchanged, only the leg is cut out, or the
// whole profile fails. An address that is empty once spaces and brackets are stripped, or is no
// text, only costs the leg, while a local one fails the profile.
TEST(DownloadLegTest, APublicAddressOrANameStaysAnAddressOfTheUsersNetworkRefusesNoneGoes) {
  enum class Outcome { Kept, Removed, Refused };
  struct Case {
    Json address;
    Outcome outcome;
    const char* refused_host = "";
  };
  const Case cases[] = {
      {"203.0.113.9", Outcome::Kept},
      {"2001:db8::1", Outcome::Kept},
      {"[2001:db8::1]", Outcome::Kept},
      {"d.example", Outcome::Kept},
      {" d.example\u00a0", Outcome::Kept},
      {"192.168.1.1", Outcome::Refused, "192.168.1.1"},
      {"10.0.0.1", Outcome::Refused, "10.0.0.1"},
      {"172.16.5.5", Outcome::Refused, "172.16.5.5"},
      {"169.254.169.254", Outcome::Refused, "169.254.169.254"},
      {"127.0.0.1", Outcome::Refused, "127.0.0.1"},
      {"[127.0.0.1 ]", Outcome::Refused, "127.0.0.1"},
      {"::1", Outcome::Refused, "::1"},
      {"[::1]", Outcome::Refused, "::1"},
      {"::ffff:192.168.1.1", Outcome::Refused, "::ffff:192.168.1.1"},
      {"fe80::1", Outcome::Refused, "fe80::1"},
      {"0.0.0.0", Outcome::Refused, "0.0.0.0"},
      {"localhost", Outcome::Refused, "localhost"},
      {"printer.lan", Outcome::Refused, "printer.lan"},
      {"", Outcome::Removed},
      {" ", Outcome::Removed},
      {"[]", Outcome::Removed},
      {7, Outcome::Removed},
      {nullptr, Outcome::Removed},
      {Json(Json::value_t::discarded), Outcome::Removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.dump());
    Json stream = stream_with_leg(c.address);
    // The call edits the stream in place, so the copy is what shows that a kept leg is left as
    // written. Even " d.example" with its trailing no-break space must not come back trimmed.
    const Json before = stream;
    RemovedKeys removed;
    const auto kept = keep_known_stream_settings(stream, "outbounds[0].streamSettings", removed);
    switch (c.outcome) {
      case Outcome::Kept:
        ASSERT_TRUE(kept) << kept.error().message();
        EXPECT_EQ(stream, before);
        break;
      case Outcome::Removed:
        ASSERT_TRUE(kept) << kept.error().message();
        // Only the leg itself is cut; the emptied "extra" object stays behind.
        EXPECT_EQ(stream["xhttpSettings"]["extra"], Json::object());
        EXPECT_EQ(removed.places(),
                  std::vector<std::string>{"outbounds[0].streamSettings.xhttpSettings.extra.downloadSettings"});
        break;
      case Outcome::Refused:
        ASSERT_FALSE(kept);
        EXPECT_TRUE(kept.error().is<errors::UnusableProfile>());
        EXPECT_EQ(kept.error().message(), std::string("загрузка XHTTP идёт через «") + c.refused_host +
                                              "» — это адрес этого компьютера или локальной сети, такой профиль не "
                                              "запускается");
        break;
    }
  }
}

TEST(DownloadLegTest, LegsAreFoundInEverySpellingAndAtAnyDepth) {
  const Json original = Json::parse(R"({"SplitHTTPSettings": {"Extra": {"DownloadSettings": {"address": "203.0.113.9",
      "sockopt": {"mark": 1, "tcpFastOpen": true}, "finalmask": {"udp": [{"type": "realm"}]},
      "xhttpSettings": {"downloadSettings": {"port": 80}, "extra": {"downloadSettings": {"address": "198.51.100.7",
          "XHTTPSettings": {"downloadSettings": {"address": "10.1.1.1"}}}}}}}}})");
  Json stream = original;
  RemovedKeys removed;
  const auto kept = keep_known_stream_settings(stream, "s", removed);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message(),
            "загрузка XHTTP идёт через «10.1.1.1» — это адрес этого компьютера или локальной сети, такой профиль не "
            "запускается");

  // Starts again from the untouched original, as the failed call may have left its stream partly
  // edited. With the local innermost leg erased, the same settings must pass.
  stream = original;
  stream["SplitHTTPSettings"]["Extra"]["DownloadSettings"]["xhttpSettings"]["extra"]["downloadSettings"].erase(
      "XHTTPSettings");
  RemovedKeys removed_again;
  ASSERT_TRUE(keep_known_stream_settings(stream, "s", removed_again));
  EXPECT_EQ(stream, Json::parse(R"({"SplitHTTPSettings": {"Extra": {"DownloadSettings": {"address": "203.0.113.9",
      "sockopt": {"tcpFastOpen": true}, "finalmask": {"udp": []},
      "xhttpSettings": {"extra": {"downloadSettings": {"address": "198.51.100.7"}}}}}}})"));
  // The vector comparison fixes the order as well, and the paths repeat the document's own
  // spelling of each key.
  EXPECT_EQ(removed_again.places(), (std::vector<std::string>{
                                        "s.SplitHTTPSettings.Extra.DownloadSettings.sockopt.mark",
                                        "s.SplitHTTPSettings.Extra.DownloadSettings.finalmask.udp[0]",
                                        "s.SplitHTTPSettings.Extra.DownloadSettings.xhttpSettings.downloadSettings",
                                    }));
}

TEST(DownloadLegTest, ALookedUpNameRefusesWhenAnyAnswerIsLocal) {
  struct Case {
    std::vector<IpAddress> answer;
    // Null means that the answer is accepted; otherwise this is the address expected in the
    // message.
    const char* local;
  };
  const Case cases[] = {
      {{ip("203.0.113.9")}, nullptr},
      {{ip("203.0.113.9"), ip("2001:db8::9")}, nullptr},
      {{ip("203.0.113.9"), ip("192.168.1.1")}, "192.168.1.1"},
      {{ip("::1")}, "::1"},
      {{ip("::ffff:127.0.0.1")}, "::ffff:127.0.0.1"},
  };
  for (const Case& c : cases) {
    const auto refused = refuse_local_leg_answer("d.example", c.answer);
    if (!c.local) {
      EXPECT_TRUE(refused);
      continue;
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              std::string("загрузка XHTTP идёт через «d.example», а он указывает на адрес этого компьютера или "
                          "локальной сети ") +
                  c.local + " — такой профиль не запускается");
  }
}

// An entry counts when its key can match d.example and its value ends at a local address, directly
// or over another name. So "domain:example" applies to d.example as a parent domain, but
// "full:example" and "domain:xd.example" do not.
TEST(DownloadLegTest, TheDocumentsOwnHostsMayNotSendALegsNameHome) {
  struct Case {
    const char* key;
    Json value;
    bool refused;
    // More entries beside it.
    Json more = Json::object();
  };
  const Case cases[] = {
      {"d.example", "192.168.1.1", true},
      {"d.example", "hop.example", true, {{"hop.example", "[192.168.1.1]"}}},
      {"d.example", "hop.example", true, {{"hop.example", "router.lan"}}},
      {"d.example", "hop.example", false, {{"hop.example", "203.0.113.7"}}},
      {"d.example", "203.0.113.7", true, {{"regexp:^d\\.", "10.0.0.1"}}},
      {"d.example", "203.0.113.7", true, {{"geosite:private", "10.0.0.1"}}},
      {"d.example", "203.0.113.7", false, {{"geosite:category-ads", "203.0.113.9"}}},
      {"d.example", "203.0.113.7", false, {{"regexp:^e\\.", "10.0.0.1"}}},
      {"dotless:", "192.168.1.1", false},
      {"D.EXAMPLE", "127.0.0.1", true},
      {"full:d.example", "::1", true},
      {"domain:example", Json::array({"203.0.113.7", "10.0.0.1"}), true},
      {"domain:d.example", "[::1]", true},
      {"keyword:d.ex", "192.168.1.1", true},
      {"d.example", "localhost", true},
      {"d.example", "203.0.113.7", false},
      {"d.example", Json::array({"203.0.113.7", "2001:db8::7"}), false},
      {"e.example", "192.168.1.1", false},
      {"full:example", "192.168.1.1", false},
      {"domain:xd.example", "192.168.1.1", false},
      {"keyword:other", "192.168.1.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump() + " " + c.more.dump());
    Json document = {
        {"outbounds",
         Json::array({{{"protocol", "vless"},
                       {"streamSettings",
                        {{"xhttpSettings", {{"extra", {{"downloadSettings", {{"address", "d.example"}}}}}}}}}}})},
        {"dns", {{"hosts", c.more}}}};
    // The tested entry joins those from "more" in one hosts object, so a case can describe a chain
    // or two competing entries.
    document["dns"]["hosts"][c.key] = c.value;
    const auto checked = refuse_legs_sent_home_by_hosts(document);
    EXPECT_EQ(checked.has_value(), !c.refused);
    if (!checked) {
      // Only the start of the message is compared, because the rest depends on which local address
      // was found and the table does not list it.
      EXPECT_TRUE(checked.error().message().starts_with(
          "загрузка XHTTP идёт через «d.example», а он указывает на адрес этого компьютера или локальной сети "));
    }
  }
}

// Names come from the link's "extra" text or, for a provider profile, from the outbounds of its
// template. Literal addresses need no lookup and are left out.
TEST(DownloadLegTest, ConnectingLooksUpTheNamesOfTheLinksOrTheServersLegs) {
  Profile link;
  link.stream.network = Network::Xhttp;
  link.stream.extra = R"({"downloadSettings": {"address": "d.example", "port": 8443,
      "xhttpSettings": {"extra": {"downloadSettings": {"address": "e.example"}}}}})";
  // The outer leg comes before the nested one, and a leg without a port is listed with port 0.
  EXPECT_EQ(download_leg_names(link), (std::vector<ServerEndpoint>{{"d.example", 8443}, {"e.example", 0}}));
  // The same extra text yields nothing once the network is not XHTTP.
  link.stream.network = Network::Ws;
  EXPECT_EQ(download_leg_names(link), std::vector<ServerEndpoint>{});
  link.stream.network = Network::Xhttp;
  // Valid JSON that is not an object gives an empty list instead of an error.
  link.stream.extra = "[1]";
  EXPECT_EQ(download_leg_names(link), std::vector<ServerEndpoint>{});

  Profile provider;
  provider.template_ = Json::parse(R"({"outbounds": [
      {"protocol": "vless", "streamSettings": {"xhttpSettings": {"downloadSettings": {"address": "d.example",
          "port": 443}, "extra": {"downloadSettings": {"address": "[203.0.113.9%x]", "port": 443}}}}},
      {"protocol": "Trojan", "StreamSettings": {"xhttpSettings": {"extra": {"downloadSettings":
          {"address": "203.0.113.9"}, "DownloadSettings": {"address": "printer.lan"}}}}},
      {"protocol": "shadowsocks", "streamSettings": {"splithttpSettings": {"downloadSettings": {"address": "f.example",
                                                                                               "port": "443"}}}},
      {"protocol": "freedom", "streamSettings": {"xhttpSettings": {"downloadSettings": {"address": "g.example"}}}}]})");
  // The port written as the text "443" becomes 0. The bracketed address with a zone, the plain
  // address and printer.lan add nothing, nor does g.example, which sits in a freedom outbound.
  EXPECT_EQ(download_leg_names(provider), (std::vector<ServerEndpoint>{{"d.example", 443}, {"f.example", 0}}));
}

TEST(DownloadLegTest, ALookedUpLegIsDialledAtTheAddressConnectingChose) {
  Json stream = Json::parse(R"({"xhttpSettings": {"extra": {"downloadSettings": {"address": "d.example",
      "sockopt": {"tcpFastOpen": true}, "xhttpSettings": {"downloadSettings": {"address": "e.example"}}}},
      "downloadSettings": {"address": "203.0.113.9", "sockopt": {"domainStrategy": "UseIPv4"}}}})");
  // The second entry maps a literal address to itself; it must neither be returned as pinned nor
  // change its leg.
  const ResolvedHosts resolved = {{"d.example", ip("198.51.100.7")}, {"203.0.113.9", ip("203.0.113.9")}};
  EXPECT_EQ(pin_download_legs(stream, resolved), (ResolvedHosts{{"d.example", ip("198.51.100.7")}}));
  // The address stays a name and the leg gains "domainStrategy": "UseIP" beside its existing
  // sockopt keys. The nested e.example has no resolved address and stays untouched, and the
  // literal leg keeps its UseIPv4.
  EXPECT_EQ(stream, Json::parse(R"({"xhttpSettings": {"extra": {"downloadSettings": {"address": "d.example",
      "sockopt": {"tcpFastOpen": true, "domainStrategy": "UseIP"},
      "xhttpSettings": {"downloadSettings": {"address": "e.example"}}}},
      "downloadSettings": {"address": "203.0.113.9", "sockopt": {"domainStrategy": "UseIPv4"}}}})"));
}

}  // namespace
}  // namespace vpn_core
