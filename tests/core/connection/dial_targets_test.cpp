// Where the core dials a profile's servers and download legs, as far as the program tells without a lookup, and the
// entries connecting pins for them.

#include "core/connection/dial_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/connection/golden.h"

namespace vpn_core {
namespace {

using orvane_test::ip;

// A DialTarget in plain text. An empty address list with a lookup is a name still to be resolved;
// addresses with no lookup mean that nothing is left to resolve.
struct Expected {
  const char* host;
  std::vector<const char*> addresses;
  std::optional<std::string> lookup;
};

// The size check guards the indexing below. As an ASSERT inside a helper it ends only this
// function, so the calling test goes on to its next check.
void expect_targets(const std::vector<DialTarget>& targets, const std::vector<Expected>& expected) {
  ASSERT_EQ(targets.size(), expected.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i].host, expected[i].host);
    std::vector<IpAddress> addresses;
    for (const char* text : expected[i].addresses) addresses.push_back(ip(text));
    EXPECT_EQ(targets[i].addresses, addresses) << targets[i].host;
    EXPECT_EQ(targets[i].lookup, expected[i].lookup) << targets[i].host;
  }
}

TEST(DialTargetsTest, LiteralsHostsAnswersAndTheNamesLeftToLookUp) {
  struct Case {
    const char* what;
    const char* hosts;
    std::vector<Expected> servers;
    std::vector<Expected> legs;
    ResolvedHosts pinned;
  };
  const Case cases[] = {
      {"no hosts: a literal, and names to look up",
       "{}",
       {{"203.0.113.1", {"203.0.113.1"}, std::nullopt}, {"flat.example", {}, "flat.example"}},
       {{"leg.example", {}, "leg.example"}},
       {}},
      {"names the hosts answer with addresses, joined",
       R"({"domain:example": "203.0.113.5", "flat.example": ["203.0.113.6", "2001:db8::6"]})",
       {{"203.0.113.1", {"203.0.113.1"}, std::nullopt},
        {"flat.example", {"203.0.113.6", "2001:db8::6", "203.0.113.5"}, std::nullopt}},
       {{"leg.example", {"203.0.113.5"}, std::nullopt}},
       {{"flat.example", ip("203.0.113.6")}, {"leg.example", ip("203.0.113.5")}}},
      {"a chain that ends in a name leaves that name to look up",
       R"({"flat.example": "hop.example", "hop.example": "far.example", "leg.example": "far.example"})",
       {{"203.0.113.1", {"203.0.113.1"}, std::nullopt}, {"flat.example", {}, "far.example"}},
       {{"leg.example", {}, "far.example"}},
       {}},
      {"a pattern the program cannot read answers nothing it dials",
       R"({"regexp:(": "127.0.0.1"})",
       {{"203.0.113.1", {"203.0.113.1"}, std::nullopt}, {"flat.example", {}, "flat.example"}},
       {{"leg.example", {}, "leg.example"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile profile;
    // The second outbound has both a flat address and a server list; the flat one is expected and
    // listed.example turns up in no case. The leg's address starts with a space, which has to be
    // gone from the expected "leg.example".
    profile.template_ = Json::parse(R"({"outbounds": [
        {"protocol": "vless", "settings": {"vnext": [{"address": "203.0.113.1", "port": 443}]}},
        {"protocol": "trojan", "settings": {"address": "flat.example", "port": 443,
                                            "servers": [{"address": "listed.example", "port": 443}]},
         "streamSettings": {"xhttpSettings": {"extra": {"downloadSettings": {"address": " leg.example", "port": 80}}}}}
      ]})");
    (*profile.template_)["dns"] = {{"hosts", Json::parse(c.hosts)}};
    auto targets = dial_targets(profile);
    ASSERT_TRUE(targets) << targets.error().message();
    expect_targets(targets->servers, c.servers);
    expect_targets(targets->legs, c.legs);
    EXPECT_EQ(pinned_hosts(*targets), c.pinned);
  }
}

TEST(DialTargetsTest, ALookedUpChainIsPinnedUnderItsHostAndItsLastName) {
  // Built by hand to show the state after a lookup: the first target already has its address while
  // its lookup still names the end of the chain.
  DialTargets targets;
  targets.servers.push_back({"srv.example", 443, {ip("203.0.113.7")}, "far.example"});
  targets.servers.push_back({"203.0.113.1", 443, {ip("203.0.113.1")}, std::nullopt});
  targets.legs.push_back({"leg.example", 80, {}, "leg.example"});
  // The first target gives two entries with one address, for srv.example and for far.example. The
  // literal needs none, and the leg has no address to pin.
  EXPECT_EQ(pinned_hosts(targets),
            (ResolvedHosts{{"srv.example", ip("203.0.113.7")}, {"far.example", ip("203.0.113.7")}}));
}

}  // namespace
}  // namespace vpn_core
