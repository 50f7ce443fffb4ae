// How the program reads a document's routing as the core routes it: which rules hold for every request of the
// program's inbounds, where a target can send a request (balancers, fallbacks, loopbacks, loops), and which
// outbounds a request can ever use.

#include "core/connection/outside_document/document_routing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connection/outside_document/rule_conditions.h"

namespace vpn_core {
namespace {

const RequestOrigin kProgramInbounds{{"socks-in", "http-in"}, {Ipv4{{127, 0, 0, 1}}}, {10808, 10809}};

TEST(RuleConditions, ARuleCatchesEveryRequestOnlyWhenEachConditionHoldsForAll) {
  struct Case {
    const char* rule;
    bool catches;
  };
  const Case cases[] = {
      {R"({"inboundTag": ["socks-in", "http-in"], "outboundTag": "d"})", true},
      {R"({"inboundTag": "http-in,socks-in"})", true},
      {R"({"inboundTag": ["socks-in"]})", false},
      {R"({"inboundTag": "socks-in, http-in"})", false},
      {R"({"port": "1-32767,32768-65535"})", true},
      {R"({"port": "0 - 65535"})", true},
      {R"({"port": "1-100,50-65535,"})", true},
      {R"({"port": "1-32767,32769-65535"})", false},
      {R"({"port": "65535-1"})", false},
      {R"({"port": "1-65535,env:PORT"})", true},
      {R"({"port": "env:PORT"})", false},
      {R"({"port": 0})", false},
      {R"({"port": "1-70000"})", false},
      {R"({"port": null, "network": "tcp"})", true},
      {R"({"sourcePort": "0-65535"})", true},
      {R"({"sourcePort": "1024-65535"})", false},
      {R"({"localPort": "10808,10809"})", true},
      {R"({"localPort": "10808"})", false},
      {R"({"ip": ["0.0.0.0/0", "::/0"]})", true},
      {R"({"ip": "0.0.0.0/0,::/0"})", true},
      {R"({"ip": ["0.0.0.0/1", "128.0.0.0/1", "::/1", "8000::/1"]})", true},
      {R"({"ip": ["0.0.0.0/1", "128.0.0.0/2", "192.0.0.0/2", "::/0"]})", true},
      {R"({"ip": ["0.0.0.0/1", "128.0.0.0/2", "::/0"]})", false},
      {R"({"ip": ["0.0.0.0/0"]})", false},
      {R"({"ip": ["geoip:cn", "::/0", "0.0.0.0/33"]})", false},
      {R"({"source": ["127.0.0.0/8"]})", true},
      {R"({"sourceIP": ["127.0.0.1"], "localIP": "127.0.0.1"})", true},
      {R"({"source": ["10.0.0.0/8"]})", false},
      {R"({"network": "tcp,udp"})", true},
      {R"({"network": ["UDP"]})", true},
      {R"({"network": "unix"})", false},
      {R"({"PORT": "0-65535", "Network": "tcp", "\u017Fource": ["127.0.0.1"]})", true},
      {R"({"port": "0-65535", "domain": ["regexp:.*"]})", false},
      {R"({"port": "0-65535", "Protocol": ["http"]})", false},
      {R"({"port": "0-65535", "user": ["a@b"]})", false},
      {R"({"port": "0-65535", "process": ["self/"]})", false},
      {R"(["port"])", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(catches_every_request(Json::parse(c.rule), kProgramInbounds), c.catches) << c.rule;
}

TEST(RuleConditions, TheTargetIsTheOutboundTagUnlessItIsEmpty) {
  EXPECT_EQ(rule_target(Json::parse(R"({"outboundTag": "a", "balancerTag": "b"})")), (RuleTarget{"outboundTag", "a"}));
  EXPECT_EQ(rule_target(Json::parse(R"({"outboundTag": "", "BalancerTag": "b"})")), (RuleTarget{"balancerTag", "b"}));
  EXPECT_EQ(rule_target(Json::parse(R"({"outboundTag": 5})")), std::nullopt);
}

// Outbounds s1, s2 (servers), d (freedom), bh (blackhole) and the rules and balancers of each case; the program's
// inbounds.
Json routing_document(const char* first_outbounds, const char* rules, const char* balancers) {
  Json outbounds = Json::parse(first_outbounds);
  for (const char* outbound : {R"({"protocol": "vless", "tag": "s1"})", R"({"protocol": "vmess", "tag": "s2"})",
                               R"({"protocol": "freedom", "tag": "d"})", R"({"protocol": "blackhole", "tag": "bh"})"}) {
    outbounds.push_back(Json::parse(outbound));
  }
  return {{"inbounds", Json::parse(R"([{"tag": "socks-in", "listen": "127.0.0.1", "port": 10808},
                                       {"tag": "http-in", "listen": "127.0.0.1", "port": 10809}])")},
          {"outbounds", std::move(outbounds)},
          {"routing", {{"rules", Json::parse(rules)}, {"balancers", Json::parse(balancers)}}}};
}

RuleTarget to(const char* tag) { return {"outboundTag", tag}; }
RuleTarget balancer(const char* tag) { return {"balancerTag", tag}; }

TEST(DocumentRouting, WhatATargetCanHandARequestToReachesFreedomOrNot) {
  struct Case {
    const char* what;
    Json document;
    std::vector<RuleTarget> reaching;
    std::vector<RuleTarget> not_reaching;
  };
  const char* balancers = R"([
      {"tag": "servers", "selector": ["s"]}, {"tag": "with-d", "selector": ["s", "d"]},
      {"tag": "every", "selector": [""]}, {"tag": "falls-to-d", "selector": ["s"], "fallbackTag": "d"},
      {"tag": "nothing", "selector": ["x"]}, {"tag": "one-text", "selector": "d"}])";
  const char* again = R"([{"protocol": "loopback", "tag": "again", "settings": {"inboundTag": "again-in"}}])";
  const Case cases[] = {
      {"outbounds and balancers",
       routing_document("[]", "[]", balancers),
       {to("d"), balancer("with-d"), balancer("every"), balancer("falls-to-d"), balancer("one-text")},
       {to("s1"), to("bh"), to("D"), to("missing"), balancer("servers"), balancer("nothing"), balancer("missing"),
        balancer("d")}},
      {"without a fallback a balancer hands what it cannot place to the first outbound",
       routing_document(R"([{"protocol": "freedom", "tag": "first"}])", "[]", balancers),
       {balancer("servers"), balancer("nothing")},
       {to("s1")}},
      {"a loopback whose inbound tag a rule sends to freedom",
       routing_document(again, R"([{"inboundTag": ["again-in"], "outboundTag": "d"}])", "[]"),
       {to("again")},
       {}},
      {"a loopback whose inbound tag is caught by a server first",
       routing_document(again, R"([{"inboundTag": ["again-in"], "domain": ["x.example"], "outboundTag": "d"},
                                   {"port": "0-65535", "outboundTag": "s1"},
                                   {"inboundTag": ["again-in"], "outboundTag": "d"}])",
                        "[]"),
       {},
       {to("again")}},
      {"a loopback that no rule catches goes to the first outbound, here itself: a loop",
       routing_document(again, R"([{"domain": ["x.example"], "outboundTag": "d"}])", "[]"),
       {},
       {to("again")}},
      {"a loopback to itself",
       routing_document(R"([{"protocol": "loopback", "tag": "loop", "settings": {"inboundTag": "loop-in"}}])",
                        R"([{"inboundTag": ["loop-in"], "outboundTag": "loop"}])", "[]"),
       {},
       {to("loop")}},
      {"a cycle of two loopbacks and a balancer, with a way out to freedom",
       routing_document(
           R"([{"protocol": "loopback", "tag": "l1", "settings": {"inboundTag": "in-1"}},
                            {"protocol": "loopback", "tag": "l2", "settings": {"inboundTag": "in-2"}}])",
           R"([{"inboundTag": ["in-1"], "outboundTag": "l2"}, {"inboundTag": ["in-2"], "balancerTag": "b"}])",
           R"([{"tag": "b", "selector": ["l1"], "fallbackTag": "d"}])"),
       {to("l1"), to("l2"), balancer("b")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentRouting routing(c.document);
    for (const RuleTarget& target : c.reaching) EXPECT_TRUE(routing.can_reach_freedom(target)) << target.tag;
    for (const RuleTarget& target : c.not_reaching) EXPECT_FALSE(routing.can_reach_freedom(target)) << target.tag;
  }
}

TEST(DocumentRouting, ABalancerHandsOnlyToServersWhenItsSelectionAndFallbackAreServers) {
  const DocumentRouting routing(routing_document("[]", "[]", R"([
      {"tag": "servers", "selector": ["s"]}, {"tag": "with-d", "selector": ["s", "d"]},
      {"tag": "every", "selector": [""]}, {"tag": "falls-to-d", "selector": ["s1"], "fallbackTag": "d"},
      {"tag": "falls-to-s2", "selector": ["s1"], "fallbackTag": "s2"},
      {"tag": "falls-to-nothing", "selector": ["s1"], "fallbackTag": "missing"},
      {"tag": "takes-nothing", "selector": ["x"], "fallbackTag": "s1"}])"));
  for (const char* tag : {"servers", "falls-to-s2", "takes-nothing"}) {
    EXPECT_TRUE(routing.balancer_hands_only_to_servers(tag)) << tag;
  }
  for (const char* tag : {"with-d", "every", "falls-to-d", "falls-to-nothing", "missing"}) {
    EXPECT_FALSE(routing.balancer_hands_only_to_servers(tag)) << tag;
  }
  const DocumentRouting freedom_first(
      routing_document(R"([{"protocol": "freedom", "tag": "first"}])", "[]", R"([{"tag": "b", "selector": ["s"]}])"));
  EXPECT_FALSE(freedom_first.balancer_hands_only_to_servers("b"));
}

TEST(DocumentRouting, UsableOutboundsAreTheDefaultWhatRulesReachAndWhatTheseDialThrough) {
  struct Case {
    const char* what;
    Json document;
    std::vector<std::string> usable;
  };
  const char* chain = R"([
      {"protocol": "socks", "tag": "chained", "streamSettings": {"sockopt": {"dialerProxy": "hop"}}},
      {"protocol": "socks", "tag": "hop", "proxySettings": {"tag": "hop-2"}},
      {"protocol": "socks", "tag": "hop-2", "streamSettings": {"sockopt": {"dialerProxy": "chained"}}},
      {"protocol": "socks", "tag": "spare", "streamSettings": {"sockopt": {"dialerProxy": "s2"}}}])";
  const Case cases[] = {
      {"only the first outbound without rules", routing_document("[]", "[]", "[]"), {"s1"}},
      {"rule targets, a balancer's selection and fallback",
       routing_document(
           "[]", R"([{"domain": ["x.example"], "balancerTag": "b"}, {"port": "443", "outboundTag": "bh"}])",
           R"([{"tag": "b", "selector": ["s2"], "fallbackTag": "d"}, {"tag": "unused", "selector": [""]}])"),
       {"s1", "s2", "d", "bh"}},
      {"dialer chains, followed to the end and through a loop",
       routing_document(chain, R"([{"domain": ["x.example"], "outboundTag": "hop"}])", "[]"),
       {"chained", "hop", "hop-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentRouting routing(c.document);
    const std::vector<bool> usable = routing.usable_outbounds();
    ASSERT_EQ(usable.size(), routing.outbound_count());
    std::vector<std::string> tags;
    for (std::size_t index = 0; index < usable.size(); ++index) {
      if (usable[index]) tags.push_back(*routing.tag_of(index));
    }
    EXPECT_EQ(tags, c.usable);
  }
}

}  // namespace
}  // namespace vpn_core
