// How the program reads a document's routing as the core routes it: which rules hold for every request of the
// program's inbounds, where a target can send a request (balancers, fallbacks, loopbacks, loops), and which
// outbounds a request can ever use.

#include "core/connection/outside_document/document_routing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/connection/outside_document/rule_conditions.h"

namespace vpn_core {
namespace {

// The two tags, the one address and the two ports that conditions are judged against. A condition
// has to hold for all of them: localPort "10808" alone fails because requests also arrive at
// 10809, and "inboundTag": ["socks-in"] fails because http-in is left out.
const RequestOrigin kProgramInbounds{{"socks-in", "http-in"}, {Ipv4{{127, 0, 0, 1}}}, {10808, 10809}};

// A rule is a conjunction: one condition that some request fails is enough for the answer no, and
// a null condition, like a missing one, restricts nothing.
TEST(RuleConditions, ARuleCatchesEveryRequestOnlyWhenEachConditionHoldsForAll) {
  struct Case {
    const char* rule;
    bool catches;
  };
  const Case cases[] = {
      {R"({"inboundTag": ["socks-in", "http-in"], "outboundTag": "d"})", true},
      {R"({"inboundTag": "http-in,socks-in"})", true},
      {R"({"inboundTag": ["socks-in"]})", false},
      {R"({"inboundTag": "socks-in, http-in"})", true},
      {R"({"port": "1-32767,32768-65535"})", true},
      {R"({"port": "0 - 65535"})", true},
      {R"({"port": "1-100,50-65535,"})", true},
      {R"({"port": "1-32767,32769-65535"})", false},
      {R"({"port": "65535-1"})", true},
      {R"({"port": "1-65535,env:PORT"})", true},
      {R"({"port": "env:PORT"})", true},
      {R"({"port": 0})", true},
      {R"({"port": "1-70000"})", true},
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
      {R"({"ip": ["geoip:cn", "::/0"]})", false},
      {R"({"source": ["127.0.0.0/8"]})", true},
      {R"({"sourceIP": ["127.0.0.1"], "localIP": "127.0.0.1"})", true},
      {R"({"source": ["10.0.0.0/8"]})", false},
      {R"({"network": "tcp,udp"})", true},
      {R"({"network": ["UDP"]})", true},
      {R"({"network": "unix"})", false},
      {R"({"PORT": "0-65535", "Network": "tcp", "\u017Fource": ["127.0.0.1"]})", true},
      {R"({"port": "0-65535", "domain": ["regexp:.*"]})", true},
      {R"({"port": "0-65535", "domain": ["regexp:\\.ru$"]})", false},
      {R"({"port": "0-65535", "Protocol": ["http"]})", false},
      {R"({"port": "0-65535", "user": ["a@b"]})", false},
      {R"({"port": "0-65535", "process": ["self/"]})", false},
      {R"(["port"])", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(catches_every_request(Json::parse(c.rule), kProgramInbounds), c.catches) << c.rule;
}

TEST(RuleConditions, TheTargetIsTheOutboundTagUnlessItIsEmpty) {
  // With both tags set, outboundTag wins and the balancer is ignored.
  EXPECT_EQ(rule_target(Json::parse(R"({"outboundTag": "a", "balancerTag": "b"})")), (RuleTarget{"outboundTag", "a"}));
  // An empty outboundTag gives way to the balancer. The key is found in another letter case but
  // reported in its usual spelling.
  EXPECT_EQ(rule_target(Json::parse(R"({"outboundTag": "", "BalancerTag": "b"})")), (RuleTarget{"balancerTag", "b"}));
  // A number is no tag, and with no balancer beside it the rule has no target.
  EXPECT_EQ(rule_target(Json::parse(R"({"outboundTag": 5})")), std::nullopt);
}

// Outbounds s1, s2 (servers), d (freedom), bh (blackhole) and the rules and balancers of each case; the program's
// inbounds.
Json routing_document(const char* first_outbounds, const char* rules, const char* balancers) {
  // The caller's outbounds come first, which decides the default outbound: it is the first of
  // them, or s1 when the caller passes "[]". Several cases below turn on nothing but this
  // position.
  Json outbounds = Json::parse(first_outbounds);
  for (const char* outbound : {R"({"protocol": "vless", "tag": "s1"})", R"({"protocol": "vmess", "tag": "s2"})",
                               R"({"protocol": "freedom", "tag": "d"})", R"({"protocol": "blackhole", "tag": "bh"})"}) {
    outbounds.push_back(Json::parse(outbound));
  }
  // The listen address and ports are those of kProgramInbounds, so rules are judged here for the
  // same inbounds as in the tests above.
  return {{"inbounds", Json::parse(R"([{"tag": "socks-in", "listen": "127.0.0.1", "port": 10808},
                                       {"tag": "http-in", "listen": "127.0.0.1", "port": 10809}])")},
          {"outbounds", std::move(outbounds)},
          {"routing", {{"rules", Json::parse(rules)}, {"balancers", Json::parse(balancers)}}}};
}

// Outbounds and balancers have separate tags, and the first member keeps them apart: to("d") is
// the freedom outbound, while balancer("d") names a balancer that no case defines.
RuleTarget to(const char* tag) { return {"outboundTag", tag}; }
RuleTarget balancer(const char* tag) { return {"balancerTag", tag}; }

// Targets are listed by expected answer, so a case can state both sides for one document. A tag
// that names nothing reaches nothing, and tags keep their letter case: "D" is not "d".
TEST(DocumentRouting, WhatATargetCanHandARequestToReachesFreedomOrNot) {
  struct Case {
    const char* what;
    Json document;
    std::vector<RuleTarget> reaching;
    std::vector<RuleTarget> not_reaching;
  };
  // A selector entry picks the outbounds whose tag starts with it: "s" takes s1 and s2, the empty
  // text takes every outbound and "x" none. A selector may also be a single text instead of a
  // list, as in "one-text".
  const char* balancers = R"([
      {"tag": "servers", "selector": ["s"]}, {"tag": "with-d", "selector": ["s", "d"]},
      {"tag": "every", "selector": [""]}, {"tag": "falls-to-d", "selector": ["s"], "fallbackTag": "d"},
      {"tag": "nothing", "selector": ["x"]}, {"tag": "one-text", "selector": "d"}])";
  // A loopback hands its request back to routing under the inbound tag "again-in", so where it
  // leads depends on the rules for that tag. It is put first in the document and is therefore also
  // the default outbound.
  const char* again = R"([{"protocol": "loopback", "tag": "again", "settings": {"inboundTag": "again-in"}}])";
  // Rules are followed in order until one catches everything. A rule for x.example alone does not
  // make freedom reachable, but "regexp:." does, since it may hold for all requests. A rule for
  // UDP only leaves TCP requests to the next rule. In the last case l1 leads to l2, l2 to balancer
  // b, and b back to l1 or out to its fallback d, so all three reach freedom although the path
  // also runs in a circle; a loop with no such exit reaches nothing.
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
      {"a loopback whose tag's UDP requests a server takes, and its TCP ones freedom",
       routing_document(again, R"([{"inboundTag": ["again-in"], "network": "udp", "outboundTag": "s1"},
                                   {"inboundTag": ["again-in"], "outboundTag": "d"}])",
                        "[]"),
       {to("again")},
       {}},
      {"a loopback whose tag a rule that may hold for all its requests sends to freedom first",
       routing_document(again, R"([{"inboundTag": ["again-in"], "domain": ["regexp:."], "outboundTag": "d"},
                                   {"network": "tcp,udp", "outboundTag": "s1"}])",
                        "[]"),
       {to("again")},
       {}},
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
    // One object answers for all targets of a case, so an answer must not depend on which targets
    // were asked about before it.
    const DocumentRouting routing(c.document);
    for (const RuleTarget& target : c.reaching) EXPECT_TRUE(routing.can_reach_freedom(target)) << target.tag;
    for (const RuleTarget& target : c.not_reaching) EXPECT_FALSE(routing.can_reach_freedom(target)) << target.tag;
  }
}

TEST(DocumentRouting, ABalancerHandsOnlyToServersWhenItsSelectionAndFallbackAreServers) {
  // The selection and the fallback both count. "with-d" and "every" pick freedom themselves,
  // "falls-to-d" gets it as its fallback, and "falls-to-nothing" names an outbound that does not
  // exist, which is not a server either.
  const DocumentRouting routing(routing_document("[]", "[]", R"([
      {"tag": "servers", "selector": ["s"]}, {"tag": "with-d", "selector": ["s", "d"]},
      {"tag": "every", "selector": [""]}, {"tag": "falls-to-d", "selector": ["s1"], "fallbackTag": "d"},
      {"tag": "falls-to-s2", "selector": ["s1"], "fallbackTag": "s2"},
      {"tag": "falls-to-nothing", "selector": ["s1"], "fallbackTag": "missing"},
      {"tag": "takes-nothing", "selector": ["x"], "fallbackTag": "s1"}])"));
  // "servers" has no fallback, so the first outbound takes that role, here s1, a server.
  // "takes-nothing" selects no outbound, and what remains is its fallback s1.
  for (const char* tag : {"servers", "falls-to-s2", "takes-nothing"}) {
    EXPECT_TRUE(routing.balancer_hands_only_to_servers(tag)) << tag;
  }
  // "missing" is no balancer in the document, and the answer for an unknown tag is no.
  for (const char* tag : {"with-d", "every", "falls-to-d", "falls-to-nothing", "missing"}) {
    EXPECT_FALSE(routing.balancer_hands_only_to_servers(tag)) << tag;
  }
  // The same kind of balancer as "servers" above, but now the first outbound is freedom. Only the
  // document's order has changed, and the answer turns from yes to no.
  const DocumentRouting freedom_first(
      routing_document(R"([{"protocol": "freedom", "tag": "first"}])", "[]", R"([{"tag": "b", "selector": ["s"]}])"));
  EXPECT_FALSE(freedom_first.balancer_hands_only_to_servers("b"));
}

// The search here is wider than the one for freedom: a rule that may hold for just some requests,
// such as one for x.example, is already a way back. Only rules that surely take every request of a
// tag, TCP and UDP alike, end the search for that tag. Links also run from a server to the
// outbound it dials through, named by dialerProxy or by the tag in proxySettings.
TEST(DocumentRouting, ALoopbackOrADialerChainLoopsWhenWhatMayHoldLeadsBackToIt) {
  struct Case {
    const char* what;
    const char* first_outbounds;
    const char* rules;
    // Left out, together with the expected tag, by cases that need no balancer and expect no loop.
    // A case that does expect a loop has to write "[]" to get to the next member.
    const char* balancers = "[]";
    // The tag of the loopback found looping; none when none loops.
    std::optional<std::string> looping = std::nullopt;
  };
  // A server first, so that the default outbound is no loopback unless a case says so.
  const char* l1 = R"([{"protocol": "vless", "tag": "s0"},
                       {"protocol": "loopback", "tag": "l1", "settings": {"inboundTag": "in-1"}}])";
  // Two loopbacks allow cycles longer than one step and show which one is reported: when l1 and l2
  // lead to each other, the answer is l1, the earlier one.
  const char* l1_l2 = R"([{"protocol": "vless", "tag": "s0"},
                          {"protocol": "loopback", "tag": "l1", "settings": {"inboundTag": "in-1"}},
                          {"protocol": "loopback", "tag": "l2", "settings": {"inboundTag": "in-2"}}])";
  // With the loopback in first place, it receives whatever no rule catches and whatever a balancer
  // without a fallback cannot place. Both lead back to it without any rule naming it.
  const char* l1_first = R"([{"protocol": "loopback", "tag": "l1", "settings": {"inboundTag": "in-1"}}])";
  // In the case that expects l2, tag in-1 is caught by s1 at once, so l1 ends there; in-2 skips
  // that rule, may match y.example and comes back to l2. Order alone can decide: with x.example to
  // l1 placed before the in-1 rule, the returning request meets the first rule again, while the
  // other way round it leaves to d. When a server and a loopback form the loop, the loopback is
  // reported although the server stands first; a loop of servers alone gives s0.
  const Case cases[] = {
      {"a loopback to itself", l1, R"([{"inboundTag": ["in-1"], "outboundTag": "l1"}])", "[]", "l1"},
      {"a rule of every tag that may hold, before the catch-all", l1,
       R"([{"domain": ["x.example"], "outboundTag": "l1"}, {"network": "tcp,udp", "outboundTag": "s1"}])", "[]", "l1"},
      {"an inboundTag that names no tag", l1, R"([{"inboundTag": [], "outboundTag": "l1"}])", "[]", "l1"},
      {"the tag among others in one text", l1, R"([{"inboundTag": ["socks-in", "http-in"], "outboundTag": "s1"},
               {"inboundTag": "socks-in,in-1", "port": "443", "outboundTag": "l1"}])",
       "[]", "l1"},
      {"two loopbacks in a cycle", l1_l2, R"([{"inboundTag": ["in-1"], "outboundTag": "l2"},
                  {"inboundTag": ["in-2"], "domain": ["x.example"], "outboundTag": "l1"},
                  {"network": "tcp,udp", "outboundTag": "s1"}])",
       "[]", "l1"},
      {"a cycle through a balancer's selector", l1, R"([{"inboundTag": ["in-1"], "balancerTag": "b"}])",
       R"([{"tag": "b", "selector": ["l"], "fallbackTag": "s1"}])", "l1"},
      {"a cycle through a balancer's fallback", l1, R"([{"inboundTag": ["in-1"], "balancerTag": "b"}])",
       R"([{"tag": "b", "selector": ["s"], "fallbackTag": "l1"}])", "l1"},
      {"a balancer without a fallback hands to the first outbound, the loopback", l1_first,
       R"([{"inboundTag": ["in-1"], "balancerTag": "b"}])", R"([{"tag": "b", "selector": ["s"]}])", "l1"},
      {"a tag no rule catches goes to the first outbound, the loopback", l1_first,
       R"([{"domain": ["x.example"], "outboundTag": "d"}])", "[]", "l1"},
      {"a first loopback without a tag", R"([{"protocol": "loopback", "settings": {"inboundTag": "in-1"}}])", "[]",
       "[]", ""},
      {"rules for every tag count for a tag only before its catching rule", l1_l2,
       R"([{"inboundTag": ["in-1"], "outboundTag": "s1"}, {"domain": ["x.example"], "outboundTag": "l1"},
                  {"domain": ["y.example"], "outboundTag": "l2"}])",
       "[]", "l2"},
      {"a rule for every UDP request of the tag does not end the search for a TCP one", l1,
       R"([{"inboundTag": ["in-1"], "network": "udp", "outboundTag": "s1"}, {"inboundTag": ["in-1"], "outboundTag": "l1"}])",
       "[]", "l1"},
      {"a rule for every UDP request of every tag neither", l1,
       R"([{"network": "udp", "outboundTag": "s1"}, {"domain": ["x.example"], "outboundTag": "l1"},
               {"network": "tcp,udp", "outboundTag": "s1"}])",
       "[]", "l1"},
      {"rules for every TCP and for every UDP request of the tag end it", l1,
       R"([{"inboundTag": ["in-1"], "network": "TCP", "outboundTag": "s1"},
               {"inboundTag": "in-1", "network": ["udp"], "outboundTag": "s1"}, {"inboundTag": ["in-1"], "outboundTag": "l1"}])"},
      {"a rule that names the tag only once trimmed may hold, and does not end it", l1,
       R"([{"inboundTag": [" in-1"], "outboundTag": "s1"}, {"inboundTag": ["in-1"], "outboundTag": "l1"}])", "[]",
       "l1"},
      {"the same rule may send the request back", l1, R"([{"inboundTag": ["in-1\t"], "outboundTag": "l1"}])", "[]",
       "l1"},
      {"a port list without a port does not end it", l1,
       R"([{"inboundTag": ["in-1"], "port": "", "outboundTag": "s1"}, {"inboundTag": ["in-1"], "outboundTag": "l1"}])",
       "[]", "l1"},
      {"an empty list is no condition, and a rule with it ends the search", l1,
       R"([{"inboundTag": ["in-1"], "user": [], "outboundTag": "s1"}, {"inboundTag": ["in-1"], "outboundTag": "l1"}])"},
      {"a rule whose inboundTag leaves the loopback's tag out", l1,
       R"([{"inboundTag": ["socks-in", "http-in"], "outboundTag": "l1"}, {"inboundTag": ["in-1"], "outboundTag": "s1"}])"},
      {"an ordinary loopback to freedom", l1,
       R"([{"inboundTag": ["socks-in", "http-in"], "domain": ["x.example"], "outboundTag": "l1"},
               {"inboundTag": ["in-1"], "domain": ["x.example"], "outboundTag": "d"}])"},
      {"the same with the rules the other way round", l1,
       R"([{"inboundTag": ["in-1"], "outboundTag": "d"}, {"domain": ["x.example"], "outboundTag": "l1"}])"},
      {"the same with the rules in this order: a request for x.example comes back to the first rule", l1,
       R"([{"domain": ["x.example"], "outboundTag": "l1"}, {"inboundTag": ["in-1"], "outboundTag": "d"}])", "[]", "l1"},
      {"a chain of loopbacks that ends at a server's balancer", l1_l2,
       R"([{"inboundTag": ["in-1"], "outboundTag": "l2"}, {"inboundTag": ["in-2"], "balancerTag": "b"}])",
       R"([{"tag": "b", "selector": ["s"], "fallbackTag": "d"}])"},
      {"a loopback to a tag no rule names goes to the first outbound, a server", l1,
       R"([{"inboundTag": ["socks-in"], "port": "443", "outboundTag": "l1"}])"},
      {"a server that dials through a loopback whose tag routing sends back to that server",
       R"([{"protocol": "vless", "tag": "s0", "streamSettings": {"sockopt": {"dialerProxy": "l1"}}},
           {"protocol": "loopback", "tag": "l1", "settings": {"inboundTag": "in-1"}}])",
       R"([{"inboundTag": ["in-1"], "outboundTag": "s0"}])", "[]", "l1"},
      {"the same loopback sending the server's dial on to another server",
       R"([{"protocol": "vless", "tag": "s0", "streamSettings": {"sockopt": {"dialerProxy": "l1"}}},
           {"protocol": "loopback", "tag": "l1", "settings": {"inboundTag": "in-1"}}])",
       R"([{"inboundTag": ["in-1"], "outboundTag": "s1"}])"},
      {"two servers that dial through each other",
       R"([{"protocol": "vless", "tag": "s0", "proxySettings": {"tag": "s3"}},
           {"protocol": "trojan", "tag": "s3", "streamSettings": {"sockopt": {"dialerProxy": "s0"}}}])",
       "[]", "[]", "s0"},
      {"a server that dials through itself", R"([{"protocol": "vless", "tag": "s0", "proxySettings": {"tag": "s0"}}])",
       "[]", "[]", "s0"},
      {"a chain of dialers that ends at a server",
       R"([{"protocol": "vless", "tag": "s0", "proxySettings": {"tag": "s3"}},
           {"protocol": "trojan", "tag": "s3", "streamSettings": {"sockopt": {"dialerProxy": "s1"}}}])",
       "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentRouting routing(routing_document(c.first_outbounds, c.rules, c.balancers));
    const auto looping = routing.looping_outbound();
    if (!c.looping) {
      // The streamed text is evaluated only when the comparison fails, and then looping holds an
      // index, so reading it here never touches an empty optional.
      EXPECT_EQ(looping, std::nullopt) << routing.tag_of(*looping).value_or("");
      continue;
    }
    // Has to stop the test when nothing was found, because the next line reads the index.
    ASSERT_TRUE(looping);
    // An outbound without a tag turns into the empty text. That is what the case of the untagged
    // loopback expects, and it differs from expecting no loop at all.
    EXPECT_EQ(routing.tag_of(*looping).value_or(""), *c.looping);
  }
}

// As many loopbacks, each handing its request to the next, as a large subscription has servers: the last one hands
// to a server, or back to the first.
TEST(DocumentRouting, ALongChainOfLoopbacksIsFollowedToItsEnd) {
  // At this length the way the search is done matters: one nested call per loopback would go
  // 50,000 calls deep, and reading every rule again for every loopback would take 2.5 billion
  // steps.
  constexpr int kLoopbacks = 50'000;
  // The same chain twice: open, it ends at a server; closed, it is a single cycle through all
  // 50,000 loopbacks.
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    // A server goes first so that the default outbound is not a loopback and the chain's own rules
    // alone decide whether there is a loop.
    Json outbounds = Json::array({Json{{"protocol", "vless"}, {"tag", "s0"}}});
    Json rules = Json::array();
    for (int i = 0; i < kLoopbacks; ++i) {
      // Loopback i leads to i + 1. Only the last one, 49999, differs: it leads back to l0 when
      // closed and otherwise to s1, which routing_document appends after the chain.
      const std::string next = i + 1 < kLoopbacks ? "l" + std::to_string(i + 1) : closed ? "l0" : "s1";
      outbounds.push_back({{"protocol", "loopback"},
                           {"tag", "l" + std::to_string(i)},
                           {"settings", {{"inboundTag", "in-" + std::to_string(i)}}}});
      // Each inbound tag has exactly one rule, without further conditions, so there is just one
      // path through the chain.
      rules.push_back({{"inboundTag", Json::array({"in-" + std::to_string(i)})}, {"outboundTag", next}});
    }
    // The compact texts are temporaries that live until the end of this declaration, long enough
    // for routing_document to parse them. Keeping the c_str() pointers beyond it would leave them
    // dangling.
    const DocumentRouting routing(
        routing_document(to_compact_json(outbounds).c_str(), to_compact_json(rules).c_str(), "[]"));
    const auto looping = routing.looping_outbound();
    if (closed) {
      ASSERT_TRUE(looping);
      // Every loopback lies on the cycle, so each could be named; the one expected is the first in
      // the document.
      EXPECT_EQ(routing.tag_of(*looping), "l0");
    } else {
      EXPECT_EQ(looping, std::nullopt);
    }
  }
}

// Usable means that some request could end up there: through the default outbound, through a
// rule's target, with a balancer standing for its selection and its fallback, or as the outbound
// another usable one dials through. Whether a rule ever matches is not asked.
TEST(DocumentRouting, UsableOutboundsAreTheDefaultWhatRulesReachAndWhatTheseDialThrough) {
  struct Case {
    const char* what;
    Json document;
    std::vector<std::string> usable;
  };
  // chained dials through hop, hop through hop-2, and hop-2 through chained again, so following
  // the dialers has to stop at an outbound it has already seen. spare dials through s2, but
  // nothing leads to spare, so neither of the two becomes usable.
  const char* chain = R"([
      {"protocol": "socks", "tag": "chained", "streamSettings": {"sockopt": {"dialerProxy": "hop"}}},
      {"protocol": "socks", "tag": "hop", "proxySettings": {"tag": "hop-2"}},
      {"protocol": "socks", "tag": "hop-2", "streamSettings": {"sockopt": {"dialerProxy": "chained"}}},
      {"protocol": "socks", "tag": "spare", "streamSettings": {"sockopt": {"dialerProxy": "s2"}}}])";
  // In the second case s1 counts as the default outbound, s2 and d through balancer b, and bh
  // through the rule for port 443. In the third, chained comes first and is the default in place
  // of s1, which therefore drops out, as do s2, d and bh.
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
    // There is one flag for each outbound, at its index in the document. The check comes first
    // because those indexes are passed to tag_of below.
    ASSERT_EQ(usable.size(), routing.outbound_count());
    std::vector<std::string> tags;
    for (std::size_t index = 0; index < usable.size(); ++index) {
      // Reading the tag directly relies on every outbound in these cases having one; a case with
      // an untagged usable outbound would need a check here.
      if (usable[index]) tags.push_back(*routing.tag_of(index));
    }
    // Tags are collected by rising index, so the expected lists have to be in document order, not
    // in the order in which outbounds are reached.
    EXPECT_EQ(tags, c.usable);
  }
}

}  // namespace
}  // namespace vpn_core
