// Reading the servers out of a provider's outbounds.

#include "core/connection/outside_document/provider_outbounds.h"

#include <gtest/gtest.h>

#include "core/connection/outside_document/outbound_protocol.h"

namespace vpn_core {
namespace {

// Each row gives one outbound as text and the endpoint that outbound_endpoint must read from it.
// Lists hold several servers, but only the first entry counts: "vnext" with a.example:443 and
// b.example:1 gives a.example and 443.
TEST(OutboundEndpointTest, Table) {
  struct Case {
    const char* outbound;
    // Empty means that no endpoint could be read. It differs from an endpoint with port 0, which
    // the row with "port":0 expects: zero is a port that was read, while -1 and 65536 are outside
    // the range and give nothing.
    std::optional<ServerEndpoint> expected;
  };
  const Case cases[] = {
      // Where the entry is found.
      {R"({"settings":{"vnext":[{"address":"a.example","port":443},{"address":"b.example","port":1}]}})",
       ServerEndpoint{"a.example", 443}},
      {R"({"settings":{"servers":[{"address":"s.example","port":8388}]}})", ServerEndpoint{"s.example", 8388}},
      {R"({"settings":{"peers":[{"endpoint":"wg.example:51820"}]}})", ServerEndpoint{"wg.example", 51820}},
      {R"({"settings":{"address":"flat.example","port":443}})", ServerEndpoint{"flat.example", 443}},
      // A flat address is the server, and the core drops the lists beside it.
      {R"({"settings":{"vnext":[],"address":"flat.example","port":443}})", ServerEndpoint{"flat.example", 443}},
      {R"({"settings":{"vnext":{"address":"x"},"address":"flat.example","port":443}})",
       ServerEndpoint{"flat.example", 443}},
      {R"({"settings":{"vnext":["text"],"address":"flat.example","port":443}})", ServerEndpoint{"flat.example", 443}},
      {R"({"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.9","port":443}],"address":"127.0.0.1",
          "port":1080}})",
       ServerEndpoint{"127.0.0.1", 1080}},
      {R"({"protocol":"trojan","settings":{"Servers":[{"address":"203.0.113.9","port":443}],"Address":"flat.example",
          "Port":8443}})",
       ServerEndpoint{"flat.example", 8443}},
      {R"({"protocol":"socks","settings":{"servers":[{"address":"203.0.113.9","port":1080}],"address":null}})",
       ServerEndpoint{"203.0.113.9", 1080}},
      // WireGuard's own "address" lists its interface's addresses.
      {R"({"protocol":"wireguard","settings":{"address":["10.0.0.2/32"],"peers":[{"endpoint":"wg.example:51820"}]}})",
       ServerEndpoint{"wg.example", 51820}},
      {R"({"protocol":"WireGuard","settings":{"address":"10.0.0.2","port":1,"peers":[{"endpoint":"wg.example:51820"}]}})",
       ServerEndpoint{"wg.example", 51820}},
      {R"({"settings":{"vnext":[{"port":443}]}})", std::nullopt},
      {R"({"protocol":"vless"})", std::nullopt},
      {R"({"settings":"a.example:443"})", std::nullopt},
      {R"([1])", std::nullopt},
      // "address" before "endpoint", and only texts count.
      {R"({"settings":{"address":"a.example","endpoint":"b.example:9","port":1}})", ServerEndpoint{"a.example", 1}},
      {R"({"settings":{"peers":[{"address":5,"endpoint":"b.example:9"}]}})", ServerEndpoint{"b.example", 9}},
      // The "port" key.
      {R"({"settings":{"address":"host.example","port":"+443"}})", ServerEndpoint{"host.example", 443}},
      {R"({"settings":{"address":"host.example","port":"0000443"}})", ServerEndpoint{"host.example", 443}},
      {R"({"settings":{"address":"host.example","port":65535}})", ServerEndpoint{"host.example", 65535}},
      {R"({"settings":{"address":"host.example","port":0}})", ServerEndpoint{"host.example", 0}},
      {R"({"settings":{"address":"host.example","port":-1}})", std::nullopt},
      {R"({"settings":{"address":"host.example","port":443.0}})", std::nullopt},
      {R"({"settings":{"address":"host.example","port":4.43e2}})", std::nullopt},
      {R"({"settings":{"address":"host.example","port":65536}})", std::nullopt},
      {R"({"settings":{"address":"host.example","port":"44x"}})", std::nullopt},
      {R"({"settings":{"address":"host.example","port":true}})", std::nullopt},
      {R"({"settings":{"address":"host.example"}})", std::nullopt},
      // An address is the core's address, port and all: a name with a colon, which no lookup answers.
      {R"({"settings":{"address":"host.example:8443","port":443}})", ServerEndpoint{"host.example:8443", 443}},
      {R"({"settings":{"address":"host.example:8443"}})", std::nullopt},
      {R"({"settings":{"address":"[2001:db8::1]:8443","port":1}})", ServerEndpoint{"[2001:db8::1]:8443", 1}},
      // WireGuard's "host:port", split as Go splits it.
      {R"({"settings":{"peers":[{"endpoint":"wg.example:+80"}]}})", ServerEndpoint{"wg.example", 80}},
      {R"({"settings":{"peers":[{"endpoint":"wg.example:65536"}]}})", std::nullopt},
      {R"({"settings":{"peers":[{"endpoint":"wg.example:http"}]}})", std::nullopt},
      {R"({"settings":{"peers":[{"endpoint":"wg.example"}]}})", std::nullopt},
      {R"({"settings":{"peers":[{"endpoint":"[2001:db8::1]:51820"}]}})", ServerEndpoint{"2001:db8::1", 51820}},
      {R"({"settings":{"peers":[{"endpoint":"2001:db8::1:51820"}]}})", std::nullopt},
      {R"({"settings":{"peers":[{"endpoint":"[[::1]]:51820"}]}})", std::nullopt},
      {R"({"settings":{"peers":[{"endpoint":"[ 127.0.0.1 ]:51820"}]}})", ServerEndpoint{"127.0.0.1", 51820}},
      {R"({"settings":{"peers":[{"endpoint":" wg.example :51820"}]}})", ServerEndpoint{"wg.example", 51820}},
      {R"({"settings":{"peers":[{"endpoint":":51820"}]}})", std::nullopt},
      // White space and brackets, as the core reads an address: the brackets first, then the white space.
      {"{\"settings\":{\"address\":\" \\u00a0host.example\\t\",\"port\":80}}", ServerEndpoint{"host.example", 80}},
      {R"({"settings":{"address":"[ 127.0.0.1 ]","port":1080}})", ServerEndpoint{"127.0.0.1", 1080}},
      {"{\"settings\":{\"address\":\"[\\u2003::1\\u3000]\",\"port\":1080}}", ServerEndpoint{"::1", 1080}},
      {R"({"settings":{"address":" [127.0.0.1] ","port":1080}})", ServerEndpoint{"[127.0.0.1]", 1080}},
      {R"({"settings":{"address":"2001:db8::1","port":443}})", ServerEndpoint{"2001:db8::1", 443}},
      {R"({"settings":{"address":"[2001:db8::1]","port":443}})", ServerEndpoint{"2001:db8::1", 443}},
      {R"({"settings":{"address":"[[::1]]","port":1}})", ServerEndpoint{"[::1]", 1}},
      {R"({"settings":{"address":"[]","port":443}})", std::nullopt},
      {R"({"settings":{"address":"  ","port":443}})", std::nullopt},
  };
  // The rows have no names, so a failure prints the outbound itself. EXPECT rather than ASSERT
  // lets the rows after a failing one run too.
  for (const Case& c : cases) {
    EXPECT_EQ(outbound_endpoint(Json::parse(c.outbound)), c.expected) << c.outbound;
  }
}

// The two tag readers first settle the protocol and then the tag, so one outbound can't yield a
// tag from both: "direct" on a freedom outbound is a freedom tag and no server tag.
TEST(ProviderOutboundsTest, ServerAndFreedomOutbounds) {
  EXPECT_TRUE(is_server_outbound(Json::parse(R"({"protocol":"VLESS"})")));
  EXPECT_TRUE(is_server_outbound(Json::parse(R"({"protocol":"wireguard"})")));
  EXPECT_FALSE(is_server_outbound(Json::parse(R"({"protocol":"freedom"})")));
  // The name is compared whole. A prefix match would take "vless2" for a server.
  EXPECT_FALSE(is_server_outbound(Json::parse(R"({"protocol":"vless2"})")));
  // The right word inside an array is not a protocol, and an outbound that isn't an object, as on
  // the next line, answers false instead of throwing.
  EXPECT_FALSE(is_server_outbound(Json::parse(R"({"protocol":["vless"]})")));
  EXPECT_FALSE(is_server_outbound(Json::parse(R"(["vless"])")));

  // An empty tag is handed back as it stands, apart from a missing one. A caller that needs a
  // usable tag has to test for both.
  EXPECT_EQ(server_outbound_tag(Json::parse(R"({"protocol":"trojan","tag":""})")), "");
  // A tag that isn't text counts as no tag; the number 1 is not turned into "1".
  EXPECT_EQ(server_outbound_tag(Json::parse(R"({"protocol":"trojan","tag":1})")), std::nullopt);
  EXPECT_EQ(server_outbound_tag(Json::parse(R"({"protocol":"freedom","tag":"direct"})")), std::nullopt);

  EXPECT_EQ(freedom_outbound_tag(Json::parse(R"({"protocol":"freedom","tag":"direct"})")), "direct");
  // The core's names, lowered as it lowers them: "direct" is freedom too, and "blackhole" is no freedom.
  for (const char* freedom : {"Freedom", "FREEDOM", "direct", "DIRECT"}) {
    // The two pairs in braces build a JSON object, so the loop varies the protocol's spelling
    // alone and the tag "d" must come back unchanged.
    EXPECT_EQ(freedom_outbound_tag(Json{{"protocol", freedom}, {"tag", "d"}}), "d") << freedom;
  }
  EXPECT_EQ(freedom_outbound_tag(Json::parse(R"({"protocol":"block","tag":"b"})")), std::nullopt);
  // U+212A is the Kelvin sign, whose Unicode lower case is a plain "k". The name therefore becomes
  // "blackhole", a known protocol that dials no server.
  EXPECT_FALSE(is_server_outbound(Json::parse(R"({"protocol":"blac\u212Ahole"})")));
  EXPECT_EQ(freedom_outbound_tag(Json::parse(R"({"protocol":"freedom"})")), std::nullopt);
}

// Lowering has to follow Unicode and not ASCII alone: the Kelvin sign turns into "k" and makes
// "blackhole", which an ASCII-only routine would miss.
TEST(OutboundProtocolTest, TheCoresNamesLoweredAsTheCoreLowersThem) {
  using enum OutboundProtocol;
  struct Case {
    const char* outbound;
    // Empty when the text names no known protocol, when the value isn't text, when the key is
    // missing, or when the outbound isn't an object.
    std::optional<OutboundProtocol> protocol;
  };
  // Two protocols have a second name: "direct" for freedom and "block" for blackhole. The key is
  // matched in any case, as the "Protocol" row shows, but the value isn't trimmed, so "direct "
  // with its trailing space names nothing.
  const Case cases[] = {
      {R"({"protocol": "freedom"})", Freedom},
      {R"({"protocol": "direct"})", Freedom},
      {R"({"protocol": "Freedom"})", Freedom},
      {R"({"protocol": "FREEDOM"})", Freedom},
      {R"({"protocol": "dIrEcT"})", Freedom},
      {R"({"protocol": "blackhole"})", Blackhole},
      {R"({"protocol": "block"})", Blackhole},
      {R"({"protocol": "BLOCK"})", Blackhole},
      {R"({"protocol": "blac\u212Ahole"})", Blackhole},
      {R"({"protocol": "dns"})", Dns},
      {R"({"protocol": "http"})", Http},
      {R"({"protocol": "hysteria"})", Hysteria},
      {R"({"protocol": "loopback"})", Loopback},
      {R"({"protocol": "shadowsocks"})", Shadowsocks},
      {R"({"protocol": "socks"})", Socks},
      {R"({"protocol": "trojan"})", Trojan},
      {R"({"protocol": "VLESS"})", Vless},
      {R"({"protocol": "vmess"})", Vmess},
      {R"({"protocol": "WireGuard"})", Wireguard},
      {R"({"Protocol": "direct"})", Freedom},
      {R"({"protocol": "direct "})", std::nullopt},
      {R"({"protocol": "freedom2"})", std::nullopt},
      // The long s is a lower-case letter of its own: strings.ToLower leaves it, so "ſocks" names nothing.
      {R"({"protocol": "\u017Focks"})", std::nullopt},
      {R"({"protocol": "vless-reality"})", std::nullopt},
      {R"({"protocol": ["direct"]})", std::nullopt},
      {R"({"settings": {}})", std::nullopt},
      {R"("direct")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(outbound_protocol(Json::parse(c.outbound)), c.protocol) << c.outbound;

  // The comparison is made on the protocol that was read, not on the text, so "Direct" matches
  // Freedom though the words differ.
  EXPECT_TRUE(is_outbound_of(Json::parse(R"({"protocol": "Direct"})"), Freedom));
  EXPECT_FALSE(is_outbound_of(Json::parse(R"({"protocol": "Direct"})"), Blackhole));
  // This list and the one below together hold the twelve protocols of the table above, eight that
  // dial a server and four that don't. They are written by hand, so a new protocol has to be added
  // to one of them.
  for (OutboundProtocol server : {Http, Hysteria, Shadowsocks, Socks, Trojan, Vless, Vmess, Wireguard}) {
    EXPECT_TRUE(dials_a_server(server));
  }
  for (OutboundProtocol local : {Blackhole, Dns, Freedom, Loopback}) EXPECT_FALSE(dials_a_server(local));
}

// A profile without a template gives its own address and port. With a template the servers come
// from its outbounds, in document order, and the profile's own address is no longer used.
TEST(ServerEndpointsTest, OwnAddressOrTheTemplatesServersWithoutRepeats) {
  Profile own;
  // The spaces are deliberate: a profile's own address comes back untrimmed, unlike an address
  // read from an outbound.
  own.address = " node.example ";
  own.port = 443;
  EXPECT_EQ(server_endpoints(own), (std::vector<ServerEndpoint>{{" node.example ", 443}}));

  // The copy keeps " node.example " and 443, so the checks below would show it if the own address
  // slipped in beside the template's servers.
  Profile provider = own;
  // Of the six outbounds, freedom is skipped though it has an address, the first trojan repeats
  // a.example:443, and the socks one has no address to read. Three endpoints remain.
  provider.template_ = Json::parse(R"({"outbounds":[
      {"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443}]}},
      {"protocol":"freedom","settings":{"address":"freedom.example","port":1}},
      {"protocol":"trojan","settings":{"servers":[{"address":"a.example","port":443}]}},
      {"protocol":"trojan","settings":{"servers":[{"address":"a.example","port":8443}]}},
      {"protocol":"socks","settings":{}},
      {"protocol":"shadowsocks","settings":{"servers":[{"address":"A.example","port":443}]}}]})");
  // Two endpoints are the same only if both host and port are equal. Port 8443 makes a second
  // entry for a.example, and "A.example" makes a third because hosts are compared with their case.
  EXPECT_EQ(server_endpoints(provider),
            (std::vector<ServerEndpoint>{{"a.example", 443}, {"a.example", 8443}, {"A.example", 443}}));

  // "outbounds" must be an array; a single outbound object in its place isn't read as a list of
  // one.
  provider.template_ = Json::parse(R"({"outbounds":{"protocol":"vless"}})");
  // The result is present but holds an empty list. There is no fall back to the profile's own
  // address, although it is still set.
  EXPECT_TRUE(server_endpoints(provider)->empty());
  // A template that is itself an array has no "outbounds" key, so even a complete server inside it
  // is not found.
  provider.template_ = Json::parse(R"([{"protocol":"vless","settings":{"address":"a.example","port":1}}])");
  EXPECT_TRUE(server_endpoints(provider)->empty());
}

}  // namespace
}  // namespace vpn_core
