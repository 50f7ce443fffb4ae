// How the program reads a routing rule's conditions as the core's decoder reads them: how far each reaches among
// the TCP and the UDP requests of the program's inbounds. Every: the rule holds for all of them; Unsure: for every
// request that carries a name, for every request to an address, or the program cannot tell (the loop check does not
// take such a rule for a catch-all); Some: it holds for some requests only.

#include "core/connection/outside_document/rule_conditions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system_info.h"

namespace vpn_core {
namespace {

// The requests each rule is judged against: two inbound tags, the loopback address and two ports.
// The expected values below depend on them: a rule that names both tags or both ports reaches
// every request, one that names a single tag or port reaches some.
const RequestOrigin kProgramInbounds{{"socks-in", "http-in"}, {Ipv4{{127, 0, 0, 1}}}, {10808, 10809}};

constexpr Reach kEvery = Reach::Every;
constexpr Reach kUnsure = Reach::Unsure;
constexpr Reach kSome = Reach::Some;

// TCP and UDP have separate expectations because a network condition can split them: "TCP" alone
// gives Every for TCP and Some for UDP.
struct Case {
  std::string rule;
  Reach tcp;
  Reach udp;
};

// Checks both halves of each result without stopping at a mismatch, and prints the rule text,
// since the cases carry no names.
void expect_reaches(std::span<const Case> cases) {
  for (const Case& c : cases) {
    const RuleReach reach = reach_of(Json::parse(c.rule), kProgramInbounds);
    EXPECT_EQ(reach.tcp, c.tcp) << c.rule;
    EXPECT_EQ(reach.udp, c.udp) << c.rule;
  }
}

// An empty array, or an empty attrs object, sets no limit and leaves the rule at Every. An empty
// string is not treated the same way: it gives Unsure.
TEST(RuleConditions, AnEmptyListOrObjectIsNoCondition) {
  const Case cases[] = {
      {R"({"network": "tcp,udp", "inboundTag": []})", kEvery, kEvery},
      {R"({"user": [], "protocol": [], "process": [], "localOS": []})", kEvery, kEvery},
      {R"({"domain": [], "domains": []})", kEvery, kEvery},
      {R"({"attrs": {}, "ip": [], "sourceIP": [], "localIP": []})", kEvery, kEvery},
      {R"({"network": []})", kEvery, kEvery},
      // A port list without a port holds for none or for all: the program cannot tell which.
      {R"({"port": ""})", kUnsure, kUnsure},
      {R"({"port": 0})", kUnsure, kUnsure},
      {R"({"sourcePort": " , "})", kUnsure, kUnsure},
      {R"({"inboundTag": ""})", kUnsure, kUnsure},
      {R"({"network": ""})", kUnsure, kUnsure},
      {R"({"user": "", "protocol": " "})", kUnsure, kUnsure},
      // The controls: lists with something in them.
      {R"({"user": ["a@b"]})", kSome, kSome},
      {R"({"protocol": ["bittorrent"]})", kSome, kSome},
      {R"({"attrs": {":method": "GET"}})", kSome, kSome},
      {R"({"inboundTag": ["socks-in"]})", kSome, kSome},
  };
  expect_reaches(cases);
}

// The JSON parser decodes the escapes, so the port reader meets a real tab, no-break space or line
// separator at the edge of a piece. Once trimmed, 1-32767 and 32768-65535 join into the full range
// and give Every, while a gap at 443 alone lowers the rule to Some.
TEST(RuleConditions, PortPiecesAreTrimmedOfEveryUnicodeWhiteSpace) {
  // Trimming works on the edges of a piece only: "1 - 65535", with spaces round the hyphen, stays
  // Unsure. localPort needs no full range, because 10808 and 10809 are all the ports the inbounds
  // have.
  const Case cases[] = {
      {"{\"port\": \"\\t1-65535\"}", kEvery, kEvery},
      {"{\"port\": \"\\u00a01-32767,\\n32768-65535\\u3000\"}", kEvery, kEvery},
      {"{\"sourcePort\": \"\\u20280-65535\\r\"}", kEvery, kEvery},
      {"{\"localPort\": \"10808,\\u000b10809\"}", kEvery, kEvery},
      {"{\"vlessRoute\": \"\\u00850\"}", kEvery, kEvery},
      // Near catch-alls stay narrow.
      {R"({"port": "1-442,444-65535"})", kSome, kSome},
      {"{\"port\": \"\\t1-442, 444-65535\"}", kSome, kSome},
      {R"({"localPort": "10808"})", kSome, kSome},
      // Forms the core refuses: the program cannot tell more.
      {R"({"port": "65535-1"})", kUnsure, kUnsure},
      {R"({"port": "1-70000"})", kUnsure, kUnsure},
      {R"({"port": "1 - 65535"})", kUnsure, kUnsure},
      {R"({"port": "0443"})", kUnsure, kUnsure},
      {R"({"port": -1})", kUnsure, kUnsure},
      {R"({"port": ["1-65535"]})", kUnsure, kUnsure},
  };
  expect_reaches(cases);
}

// A piece that matches exactly as written counts in full, in whatever order the pieces stand. One
// that would match only after trimming, such as "socks-in " with its trailing space, gives Unsure
// instead of Every.
TEST(RuleConditions, TextPiecesAsWrittenHoldAndTrimmedOnesMayHold) {
  // In "tcp,\tudp" the two networks part ways: tcp matches as written and gives Every, while udp
  // has a tab before it and gives Unsure. Network names ignore case, and a name that is neither
  // tcp nor udp reaches neither.
  const Case cases[] = {
      {R"({"inboundTag": "http-in,socks-in"})", kEvery, kEvery},
      {"{\"inboundTag\": \"socks-in,\\u00a0http-in\"}", kUnsure, kUnsure},
      {R"({"inboundTag": ["socks-in ", "http-in"]})", kUnsure, kUnsure},
      {R"({"network": "TCP"})", kEvery, kSome},
      {"{\"network\": \"tcp,\\tudp\"}", kEvery, kUnsure},
      {R"({"network": ["udp"]})", kSome, kEvery},
      {R"({"network": "unix"})", kSome, kSome},
      {R"({"network": 5})", kUnsure, kUnsure},
  };
  expect_reaches(cases);
}

TEST(RuleConditions, SourceIsReadOnlyWithoutSourceIp) {
  // Keys are matched without regard to case, and the long s in the third case folds to a plain s.
  // That key is therefore read as source and hidden by SourceIP; as an unknown key it would have
  // made the rule Unsure.
  const Case cases[] = {
      {R"({"sourceIP": ["0.0.0.0/0", "::/0"], "source": ["192.0.2.1"]})", kEvery, kEvery},
      {R"({"sourceIP": [], "source": ["192.0.2.1"]})", kEvery, kEvery},
      {R"({"SourceIP": ["127.0.0.1"], "ſource": "10.0.0.0/8"})", kEvery, kEvery},
      {R"({"sourceIP": null, "source": ["192.0.2.1"]})", kSome, kSome},
      {R"({"source": ["127.0.0.0/8"]})", kEvery, kEvery},
      {R"({"sourceIP": ["192.0.2.1"], "source": ["127.0.0.1"]})", kSome, kSome},
      {R"({"sourceIP": ["!10.0.0.0/8"], "localIP": "127.0.0.1"})", kEvery, kEvery},
      {R"({"sourceIP": ["geoip:!cn"]})", kUnsure, kUnsure},
      {R"({"sourceIP": ["geoip:!private"]})", kSome, kSome},
  };
  expect_reaches(cases);
}

TEST(RuleConditions, TheSystemTheCoreRunsOnAndTheVlessRouteOfTheProgramsInbounds) {
  // Taken from the platform constant, so this case keeps in step with it, while the cases before
  // it name windows outright.
  const std::string this_system = "{\"localOS\": [\"" + std::string(platform::kGoOperatingSystem) + "\"]}";
  // The value that decides vlessRoute is 0: "0-99,200" contains it and gives Every, "1-65535"
  // leaves it out and gives Some. The space in " windows" again turns an exact match into Unsure.
  const Case cases[] = {
      {R"({"localOS": ["windows"]})", kEvery, kEvery},
      {R"({"localOS": "plan9,windows"})", kEvery, kEvery},
      {this_system, kEvery, kEvery},
      {R"({"localOS": [" windows"]})", kUnsure, kUnsure},
      {R"({"localOS": ["plan9"]})", kSome, kSome},
      {R"({"vlessRoute": "0"})", kEvery, kEvery},
      {R"({"vlessRoute": "0-99,200"})", kEvery, kEvery},
      {R"({"vlessRoute": "1-65535"})", kSome, kSome},
  };
  expect_reaches(cases);
}

TEST(RuleConditions, AnAddressListWithItsReversedEntriesMayTakeEveryPublicAddress) {
  const Case cases[] = {
      {R"({"ip": ["0.0.0.0/0", "::/0"]})", kUnsure, kUnsure},
      {R"({"ip": "0.0.0.0/1,128.0.0.0/1,::/1,8000::/1"})", kUnsure, kUnsure},
      {R"({"ip": ["!10.0.0.0/8"]})", kUnsure, kUnsure},
      {R"({"ip": ["geoip:!private"]})", kUnsure, kUnsure},
      {R"({"ip": ["!geoip:private"]})", kUnsure, kUnsure},
      {R"({"ip": ["!!!geoip:PRIVATE"]})", kUnsure, kUnsure},
      {R"({"ip": ["geoip:cn", "geoip:!cn"]})", kUnsure, kUnsure},
      {R"({"ip": ["!ext:geo.dat:cn", "ext:geo.dat:!!cn"]})", kUnsure, kUnsure},
      {R"({"ip": ["!10.0.0.0/8", "!192.168.0.0/16"]})", kUnsure, kUnsure},
      {R"({"ip": ["!0.0.0.0/1", "0.0.0.0/2", "64.0.0.0/2"]})", kUnsure, kUnsure},
      {R"({"ip": ["::/0", "0.0.0.0/1", "128.0.0.0/2", "192.0.0.0/2"]})", kUnsure, kUnsure},
      {R"({"ip": ["geoip:cn", "::/0", "0.0.0.0/33"]})", kUnsure, kUnsure},
      // Ordinary lists stay narrow: private ranges, a country, every address but one country's, one family.
      {R"({"ip": ["geoip:private"]})", kSome, kSome},
      {R"({"ip": ["!!geoip:private"]})", kSome, kSome},
      {R"({"ip": ["geoip:cn", "::/0"]})", kSome, kSome},
      {R"({"ip": ["geoip:!cn"]})", kSome, kSome},
      {R"({"ip": ["!1.2.3.0/24"]})", kSome, kSome},
      {R"({"ip": ["!0.0.0.0/0"]})", kSome, kSome},
      {R"({"ip": ["0.0.0.0/0"]})", kSome, kSome},
      {R"({"ip": ["0.0.0.0/1", "128.0.0.0/2", "::/0"]})", kSome, kSome},
      {R"({"ip": ["203.0.113.5"], "port": "443"})", kSome, kSome},
  };
  expect_reaches(cases);
}

// A pattern may match anywhere in the name, so it counts as a catch-all when no name can escape
// it. "[a-z0-9]" qualifies; "[a-z]" misses a name made of digits, and ".{2}" misses a name of one
// character.
TEST(RuleConditions, ADomainListMayTakeEveryName) {
  // domain and domains are weighed together, so a catch-all in either is enough. With nothing
  // after the colon, keyword: and domain: take every name, but full: and dotless: do not. Go's
  // regexp allows at most 1000 repeats, which is why x{1001} is refused.
  const Case cases[] = {
      {R"({"domain": ["regexp:."]})", kUnsure, kUnsure},
      {R"({"domain": "regexp:.*"})", kUnsure, kUnsure},
      {R"({"domain": ["keyword:"]})", kUnsure, kUnsure},
      {R"({"domain": [""]})", kUnsure, kUnsure},
      {R"({"domain": ["domain:"]})", kUnsure, kUnsure},
      {R"({"domain": ["RegExp:^"]})", kUnsure, kUnsure},
      {R"({"domain": ["regexp:[a-z0-9]"]})", kUnsure, kUnsure},
      {R"({"domain": ["regexp:(?i)\\w|-"]})", kUnsure, kUnsure},
      {R"({"domain": ["regexp:$"]})", kUnsure, kUnsure},
      {R"({"domain": ["domain:example.ru"], "domains": ["regexp:^.?"]})", kUnsure, kUnsure},
      // Patterns Go's regexp refuses: the program cannot judge them.
      {R"({"domain": ["regexp:("]})", kUnsure, kUnsure},
      {R"({"domain": ["regexp:x{1001}"]})", kUnsure, kUnsure},
      // Patterns some name does not match, and ordinary entries.
      {R"({"domain": ["regexp:\\."]})", kSome, kSome},
      {R"({"domain": ["regexp:^[a-z]+$"]})", kSome, kSome},
      {R"({"domain": ["regexp:[a-z]"]})", kSome, kSome},
      {R"({"domain": ["regexp:.{2}"]})", kSome, kSome},
      {R"({"domain": ["regexp:\\.ru$", "keyword:google", "full:", "dotless:"]})", kSome, kSome},
      {R"({"domains": ["geosite:category-ads-all", "domain:example.ru"]})", kSome, kSome},
      {R"({"domain": ["."]})", kSome, kSome},
  };
  expect_reaches(cases);
}

// A value of the wrong kind or an unknown key gives Unsure rather than an error. Note attrs: an
// empty object is no condition, but an empty array is the wrong kind.
TEST(RuleConditions, WhatTheProgramCannotReadMayHold) {
  // A request has to meet all the conditions of a rule, so in the last case the narrow domain
  // entry decides for Some, whatever unheardOf may mean.
  const Case cases[] = {
      {R"({"domain": 5})", kUnsure, kUnsure},
      {R"({"user": {"a": "b"}})", kUnsure, kUnsure},
      {R"({"attrs": []})", kUnsure, kUnsure},
      {R"({"attrs": {":path": 5}})", kUnsure, kUnsure},
      {R"({"ip": ["not an address"]})", kUnsure, kUnsure},
      {R"({"inboundTag": [5]})", kUnsure, kUnsure},
      {R"({"unheardOf": ["x"]})", kUnsure, kUnsure},
      // Still narrow when a known narrow condition stands beside it.
      {R"({"unheardOf": ["x"], "domain": ["domain:example.ru"]})", kSome, kSome},
  };
  expect_reaches(cases);
}

}  // namespace
}  // namespace vpn_core
