// A document's own dns.hosts as the core answers a name from them (app/dns/hosts.go): every entry whose key covers
// the name, joined; one name followed again up to 5 more times; entries the program cannot judge.

#include "core/connection/outside_document/document_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/connection/golden.h"

namespace vpn_core {
namespace {

using orvane_test::ip;

// An empty list still makes an answer, one without addresses. That differs from std::nullopt,
// which stands for no entry answering at all.
HostsAnswer addresses(std::vector<const char*> texts) {
  HostsAnswer answer;
  for (const char* text : texts) answer.addresses.push_back(ip(text));
  return answer;
}

// An answer without addresses that ends in a name, as when a chain stops before it reaches an
// address.
HostsAnswer name(const char* text) { return HostsAnswer{{}, text}; }

// A chain of `hops` entries from "n0.example" on, the last one sent to the value.
Json chain(int hops, const char* last) {
  Json hosts = Json::object();
  // Links all entries but the last. With 3 hops it writes n0 to n1 and n1 to n2, and the line
  // after the loop sends n2 to the value. With 1 hop the loop does not run and n0 gets the value
  // directly.
  for (int i = 0; i + 1 < hops; ++i) {
    hosts["n" + std::to_string(i) + ".example"] = "n" + std::to_string(i + 1) + ".example";
  }
  hosts["n" + std::to_string(hops - 1) + ".example"] = last;
  return hosts;
}

TEST(DocumentHostsTest, TheCoresAnswerForAName) {
  struct Case {
    const char* what;
    Json hosts;
    const char* name;
    std::optional<HostsAnswer> expected;
    // Cases that leave this out expect entries the program cannot judge to play no part in the
    // answer.
    Unjudged unjudged = Unjudged::Ignored;
  };
  // "regexp:." matches any name with at least one character, so it answers srv.example as well as
  // the plain key does.
  const Json regexp_beside_pin = {{"srv.example", "203.0.113.5"}, {"regexp:.", "127.0.0.1"}};
  const Json unjudged = {
      {"geosite:category-ads", "127.0.0.1"}, {"regexp:(unclosed", "192.168.1.1"}, {"ext:lists.dat:ads", "203.0.113.9"}};
  // Joined answers list a plain key's addresses before those of a pattern, and the comparison
  // depends on that order. The limits of a chain count hops after the first answer: chain(6) gets
  // n1 at once and needs 5 more steps through n1 to n5 to reach the address, while chain(7) stops
  // at n6. In the loop of a.example and b.example the first answer is b, and 5 more steps give a,
  // b, a, b, a, so the result is a.example.
  const Case cases[] = {
      // Each kind of key.
      {"a plain key", {{"srv.example", "203.0.113.5"}}, "srv.example", addresses({"203.0.113.5"})},
      {"a plain key, letter case aside", {{"SRV.example", "203.0.113.5"}}, "srv.EXAMPLE", addresses({"203.0.113.5"})},
      {"a plain key is no parent", {{"example", "203.0.113.5"}}, "srv.example", std::nullopt},
      {"full:", {{"full:srv.example", "203.0.113.5"}}, "srv.example", addresses({"203.0.113.5"})},
      {"full: is the name alone", {{"full:example", "203.0.113.5"}}, "srv.example", std::nullopt},
      {"domain: the name", {{"domain:srv.example", "203.0.113.5"}}, "srv.example", addresses({"203.0.113.5"})},
      {"domain: a parent", {{"domain:example", "203.0.113.5"}}, "a.srv.example", addresses({"203.0.113.5"})},
      {"domain: only at a dot", {{"domain:v.example", "203.0.113.5"}}, "srv.example", std::nullopt},
      {"keyword:", {{"keyword:v.ex", "203.0.113.5"}}, "srv.example", addresses({"203.0.113.5"})},
      {"keyword: elsewhere", {{"keyword:other", "203.0.113.5"}}, "srv.example", std::nullopt},
      {"regexp: found anywhere", {{"regexp:v\\.ex", "203.0.113.5"}}, "srv.example", addresses({"203.0.113.5"})},
      {"regexp: that takes every name", {{"regexp:.", "127.0.0.1"}}, "srv.example", addresses({"127.0.0.1"})},
      {"regexp: anchored elsewhere", {{"regexp:^rv", "203.0.113.5"}}, "srv.example", std::nullopt},
      {"regexp: keeps its letter case", {{"regexp:^SRV\\.", "203.0.113.5"}}, "SRV.example", addresses({"203.0.113.5"})},
      {"dotless: a name without a dot", {{"dotless:", "192.168.1.1"}}, "router", addresses({"192.168.1.1"})},
      {"dotless: with a part", {{"dotless:out", "192.168.1.1"}}, "router", addresses({"192.168.1.1"})},
      {"dotless: not a name with a dot", {{"dotless:", "192.168.1.1"}}, "router.example", std::nullopt},
      // Joined answers.
      {"every matching entry's addresses, joined",
       {{"srv.example", "203.0.113.5"}, {"domain:example", Json::array({"203.0.113.6", "2001:db8::6"})}},
       "srv.example",
       addresses({"203.0.113.5", "203.0.113.6", "2001:db8::6"})},
      {"a provider's pattern beside a plain pin", regexp_beside_pin, "srv.example",
       addresses({"203.0.113.5", "127.0.0.1"})},
      {"a name joined with addresses is no chain: its addresses alone",
       {{"srv.example", "hop.example"}, {"keyword:srv", "203.0.113.5"}, {"hop.example", "127.0.0.1"}},
       "srv.example",
       addresses({"203.0.113.5"})},
      {"a list holding a name stands for its first name",
       {{"srv.example", Json::array({"203.0.113.5", "hop.example", "other.example"})}, {"hop.example", "127.0.0.1"}},
       "srv.example",
       addresses({"127.0.0.1"})},
      // Values are read as the core reads an address.
      {"a value in brackets and white space",
       {{"srv.example", "[ 127.0.0.1\u00a0]"}},
       "srv.example",
       addresses({"127.0.0.1"})},
      {"a value of IPv6 in brackets", {{"srv.example", "[::1]"}}, "srv.example", addresses({"::1"})},
      {"an empty value gives no address", {{"srv.example", ""}}, "srv.example", addresses({})},
      // Chains.
      {"a chain to an address",
       {{"srv.example", "hop.example"}, {"hop.example", "127.0.0.1"}},
       "srv.example",
       addresses({"127.0.0.1"})},
      {"a chain that ends in a name",
       {{"srv.example", "hop.example"}, {"hop.example", "far.example"}},
       "srv.example",
       name("far.example")},
      {"a chain of 5 more hops is followed to its end", chain(6, "192.168.1.1"), "n0.example",
       addresses({"192.168.1.1"})},
      {"the 6th hop is not followed", chain(7, "192.168.1.1"), "n0.example", name("n6.example")},
      {"a chain that comes back to its start ends after 5 more hops",
       {{"a.example", "b.example"}, {"b.example", "a.example"}},
       "a.example",
       name("a.example")},
      {"a chain through a pattern",
       {{"srv.example", "hop.lan"}, {"regexp:\\.lan$", "192.168.1.1"}},
       "srv.example",
       addresses({"192.168.1.1"})},
      // Entries the program cannot judge.
      {"lists and a pattern that does not compile answer nothing of the core's", unjudged, "srv.example", std::nullopt},
      {"for a server's name they count when they give a local address", unjudged, "srv.example",
       addresses({"127.0.0.1", "192.168.1.1"}), Unjudged::CountWhenLocal},
      {"also beside a chain",
       {{"srv.example", "hop.example"}, {"geosite:private", "10.0.0.1"}},
       "srv.example",
       addresses({"10.0.0.1"}),
       Unjudged::CountWhenLocal},
      {"a list of public addresses does not count",
       {{"ext:lists.dat:ads", "203.0.113.9"}},
       "srv.example",
       std::nullopt,
       Unjudged::CountWhenLocal},
      {"no hosts", Json::object(), "srv.example", std::nullopt},
      {"hosts that are no object", "srv.example", "srv.example", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json document = {{"dns", {{"hosts", c.hosts}}}};
    // The answer is compared whole, as an optional: a missing answer, an empty list of addresses
    // and a name left over are three different results.
    EXPECT_EQ(DocumentHosts(document).answer(c.name, c.unjudged), c.expected);
  }
}

TEST(DocumentHostsTest, TheSectionIsFoundInEverySpellingTheCoreReads) {
  // Both section names are in another letter case than the core's own "dns" and "hosts". The call
  // below also leaves out the second argument, so it covers the default treatment of entries that
  // cannot be judged.
  const Json document = Json::parse(R"({"DNS": {"Hosts": {"srv.example": "203.0.113.5"}}})");
  EXPECT_EQ(DocumentHosts(document).answer("srv.example"), addresses({"203.0.113.5"}));
}

}  // namespace
}  // namespace vpn_core
