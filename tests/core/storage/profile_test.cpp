/*
 * Checks the JSON form of a profile in both directions, the rules that mark a profile as a
 * placeholder and the mapping of transport words to networks. Text passes through parse_json and
 * then profile_from_json; one helper unwraps both steps for input that has to be valid, the other
 * hands back the error of the step that refused. Much of the written output is compared as exact
 * text, so key order, spacing and explicit nulls are part of what is pinned.
 */
#include "core/storage/profile.h"

#include <gtest/gtest.h>

#include "core/storage/record_text.h"
#include "tests/support/lib/helper_failure.h"

namespace vpn_core {
namespace {

// Written in the serializer's own form, key order and two-space indent included, so that the round
// trip can compare it byte for byte. The raw string keeps its backslashes: publicKey holds the
// JSON escapes for a quote, a backslash, a tab and U+0001, which have to come back in the same
// spelling. A change to the written fields or their order has to be made here too.
const char* kFullProfile = R"({
  "id": "0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f",
  "name": "Нидерланды «NL-1»",
  "address": "nl1.example.com",
  "port": 443,
  "protocol": {
    "kind": "vless",
    "id": "c2f3e4d5-0000-4000-8000-000000000001",
    "flow": "xtls-rprx-vision",
    "encryption": null
  },
  "stream": {
    "network": "tcp",
    "security": "reality",
    "host": null,
    "path": null,
    "serviceName": null,
    "headerType": null,
    "mode": null,
    "authority": null,
    "extra": null,
    "sni": "www.example.org",
    "alpn": [
      "h2",
      "http/1.1"
    ],
    "fingerprint": "chrome",
    "echConfigList": null,
    "pinnedPeerCertSha256": null,
    "verifyPeerCertByName": null,
    "publicKey": "pbk\"\\\t\u0001",
    "shortId": "ab12",
    "spiderX": "/",
    "mldsa65Verify": null
  },
  "sourceLink": "vless://c2f3@nl1.example.com:443",
  "subscriptionId": "7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d",
  "template": {
    "a": [
      3,
      -4,
      2.5,
      null
    ],
    "z": {
      "b": true,
      "y": "x"
    }
  }
})";

Profile read(const std::string& text) {
  auto json = parse_json(text);
  // helper_failed must not return, because the code after each check uses the value
  // unconditionally.
  if (!json) orvane_test::helper_failed("not JSON: " + json.error().text());
  auto profile = profile_from_json(*json);
  if (!profile) orvane_test::helper_failed("not a profile: " + profile.error().text());
  return *profile;
}

// nullopt means that the text was accepted. Errors of both steps come back alike, so a table of
// bad inputs need not say which step refuses each one.
std::optional<JsonError> refusal(const std::string& text) {
  auto json = parse_json(text);
  if (!json) return json.error();
  auto profile = profile_from_json(*json);
  if (profile) return std::nullopt;
  return profile.error();
}

TEST(ProfileJson, RoundTripKeepsDeclaredOrderAndPrettyForm) {
  const Profile profile = read(kFullProfile);
  // The literal ends right after the closing brace, so this also pins that the file text has no
  // final newline.
  EXPECT_EQ(profile_to_file_text(profile), kFullProfile);
  EXPECT_EQ(std::get<Vless>(profile.protocol).flow, "xtls-rprx-vision");
  EXPECT_EQ(profile.subscription_id->to_string(), "7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d");
}

TEST(ProfileJson, KindIsReadAnywhereAndWrittenFirst) {
  // The protocol's id stands before its kind, so the reader cannot rely on kind coming first. The
  // profile id in braces and upper case is written back plain and in lower case, and the unknown
  // top-level key extra is dropped.
  const std::string text = R"({"stream":{},"protocol":{"id":"u","kind":"vless"},"port":8443,"address":"a.example",
    "name":"n","id":"{0B3C9F4E-7D2A-4C1B-9E8F-5A6B7C8D9E0F}","extra":[1,2]})";
  const Profile profile = read(text);
  // An empty stream is filled with defaults: tcp, none, an empty alpn list and null for the rest.
  // Absent optional fields are written as null, except the template, which is left out.
  EXPECT_EQ(profile_to_json(profile),
            R"({"id":"0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f","name":"n","address":"a.example","port":8443,)"
            R"("protocol":{"kind":"vless","id":"u","flow":null,"encryption":null},)"
            R"("stream":{"network":"tcp","security":"none","host":null,"path":null,"serviceName":null,)"
            R"("headerType":null,"mode":null,"authority":null,"extra":null,"sni":null,"alpn":[],)"
            R"("fingerprint":null,"echConfigList":null,"pinnedPeerCertSha256":null,"verifyPeerCertByName":null,)"
            R"("publicKey":null,"shortId":null,"spiderX":null,"mldsa65Verify":null},"sourceLink":null,)"
            R"("subscriptionId":null})");
}

TEST(ProfileJson, EveryProtocolWritesItsFieldsInOrder) {
  // The vmess, trojan and shadowsocks inputs have their keys out of order, so a writer that echoed
  // its input would fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"kind":"vmess","security":"auto","alterId":0,"id":"u"})",
       R"({"kind":"vmess","id":"u","alterId":0,"security":"auto"})"},
      {R"({"password":"p","kind":"trojan"})", R"({"kind":"trojan","password":"p"})"},
      {R"({"password":"p","method":"aes-128-gcm","kind":"shadowsocks"})",
       R"({"kind":"shadowsocks","method":"aes-128-gcm","password":"p"})"},
      {R"({"kind":"hysteria","auth":"a"})", R"({"kind":"hysteria","auth":"a"})"},
  };
  for (const auto& [protocol, expected] : cases) {
    const Profile profile = read(R"({"id":"0b3c9f4e7d2a4c1b9e8f5a6b7c8d9e0f","name":"n","address":"h","port":1,)"
                                 R"("stream":{},"protocol":)" +
                                 protocol + "}");
    // The searched text includes the protocol key in front and the stream key behind, so the whole
    // object has to match and an additional field at either end would be noticed.
    EXPECT_NE(profile_to_json(profile).find(R"("protocol":)" + expected + R"(,"stream":)"), std::string::npos)
        << expected;
  }
}

TEST(ProfileJson, NullTemplateIsAbsentAndTemplateKeysAreSorted) {
  const std::string base = R"({"id":"0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f","name":"n","address":"h","port":2,)"
                           R"("protocol":{"kind":"trojan","password":"p"},"stream":{})";
  // An explicit null reads the same as an absent key, and neither is written back.
  const Profile without = read(base + R"(,"template":null})");
  EXPECT_FALSE(without.template_);
  EXPECT_EQ(profile_to_json(without).find("template"), std::string::npos);
  // Sorting applies at both levels: zeta, beta, alpha become alpha, beta, zeta, and inside beta
  // the keys y, b become b, y. The number 1.5e300 keeps its value but is written as 1.5e+300.
  const Profile with = read(base + R"(,"template":{"zeta":1,"beta":{"y":1,"b":2},"alpha":1.5e300}})");
  EXPECT_TRUE(profile_to_json(with).ends_with(R"(,"template":{"alpha":1.5e+300,"beta":{"b":2,"y":1},"zeta":1}})"));
}

TEST(ProfileJson, RefusalsNameTheProblemWithoutQuotingInput) {
  // Stops after the address, so a case supplies its own port, protocol and stream. Cases that
  // break the name or the id spell out the whole object instead.
  const std::string head = R"({"id":"0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f","name":"n","address":"h",)";
  const std::string trojan = R"("protocol":{"kind":"trojan","password":"p"})";
  struct Case {
    std::string text;
    std::string message;
  };
  // The port has four distinct refusals: 65536 is one above the u16 maximum, -1 is negative, 443.0
  // is a floating point number although it is whole, and "443" is a string. Stored words are
  // matched with their case, so VLESS and WS are unknown. The stream's security and alpn may be
  // left out, but an explicit null is refused for both.
  const std::vector<Case> cases = {
      {head + R"("port":65536,)" + trojan + R"(,"stream":{}})", "invalid value: integer out of range, expected u16"},
      {head + R"("port":-1,)" + trojan + R"(,"stream":{}})", "invalid value: negative integer, expected u16"},
      {head + R"("port":443.0,)" + trojan + R"(,"stream":{}})", "invalid type: floating point, expected u16"},
      {head + R"("port":"443",)" + trojan + R"(,"stream":{}})", "invalid type: string, expected u16"},
      {head + R"("port":443,"protocol":{"kind":"VLESS","id":"secret-user"},"stream":{}})",
       "unknown variant, expected one of `vless`, `vmess`, `trojan`, `shadowsocks`, `hysteria`"},
      {head + R"("port":443,"protocol":{"kind":"wireguard"},"stream":{}})",
       "unknown variant, expected one of `vless`, `vmess`, `trojan`, `shadowsocks`, `hysteria`"},
      {head + R"("port":443,"protocol":{"id":"u"},"stream":{}})", "missing field `kind`"},
      {head + R"("port":443,"protocol":{"kind":"vmess","id":"u","security":"auto"},"stream":{}})",
       "missing field `alterId`"},
      {head + R"("port":443,"protocol":{"kind":"vmess","id":"u","alterId":0},"stream":{}})",
       "missing field `security`"},
      {head + R"("port":443,)" + trojan + R"(,"stream":{"network":"WS"}})",
       "unknown variant, expected one of `tcp`, `ws`, `grpc`, `http`, `httpupgrade`, `xhttp`, `hysteria`"},
      {head + R"("port":443,)" + trojan + R"(,"stream":{"security":null}})", "invalid type: null, expected a string"},
      {head + R"("port":443,)" + trojan + R"(,"stream":{"alpn":null}})", "invalid type: null, expected a sequence"},
      {head + R"("port":443,)" + trojan + R"(,"stream":{"alpn":["h2",2]}})",
       "invalid type: integer, expected a string"},
      {head + R"("port":443,)" + trojan + R"(})", "missing field `stream`"},
      {R"({"id":"0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f","name":null,"address":"h","port":1,)" + trojan +
           R"(,"stream":{}})",
       "invalid type: null, expected a string"},
      {R"({"id":"not-a-uuid","name":"n","address":"h","port":1,)" + trojan + R"(,"stream":{}})",
       "invalid value: expected a UUID"},
      {head + R"("port":443,"protocol":{"kind":"trojan","password":"p","password":"q"},"stream":{}})",
       "duplicate key in an object"},
      {R"([1,2])", "invalid type: sequence, expected a profile object"},
  };
  for (const auto& [text, message] : cases) {
    const auto error = refusal(text);
    ASSERT_TRUE(error) << text;
    EXPECT_EQ(error->message, message) << text;
    // The VLESS case carries this value as its user id. Such an id grants access much as a
    // password does, so the error lists the known variants and does not repeat the input.
    EXPECT_EQ(error->text().find("secret-user"), std::string::npos);
  }
}

TEST(ProfileJson, PortZeroReadsAndIsAPlaceholder) {
  // Zero fits a u16, so reading accepts it; the judgement that the profile is unusable is left to
  // is_placeholder.
  const Profile profile = read(R"({"id":"0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f","name":"n","address":"1.1.1.1",)"
                               R"("port":0,"protocol":{"kind":"trojan","password":"p"},"stream":{}})");
  EXPECT_TRUE(is_placeholder(profile));
}

TEST(Placeholder, AddressAndPortRules) {
  struct Case {
    std::string address;
    std::uint16_t port;
    bool placeholder;
  };
  const std::vector<Case> cases = {
      {"LOCALHOST", 443, true},
      {"LocalHost", 443, true},
      {"127.5.6.7", 443, true},
      {"127.0.0.1", 443, true},
      {"0.0.0.0", 443, true},
      {"::", 443, true},
      {"::1", 443, true},
      {"0:0:0:0:0:0:0:1", 443, true},
      {"[::1]", 443, false},
      {"::ffff:127.0.0.1", 443, false},
      {"", 443, true},
      {"10.0.0.1", 1, true},
      {"10.0.0.1", 2, false},
      {"10.0.0.1", 0, true},
      {" localhost", 443, false},
      {"localhost.", 443, false},
      {"example.com", 443, false},
      {"0.0.0.1", 443, false},
      {"127.0.0.01", 443, false},
      {"128.0.0.1", 443, false},
  };
  for (const auto& [address, port, placeholder] : cases) {
    // Only the address and port are set and the rest keeps its defaults, so a differing verdict
    // can come from these two alone.
    Profile profile;
    profile.address = address;
    profile.port = port;
    EXPECT_EQ(is_placeholder(profile), placeholder) << "'" << address << "':" << port;
  }
}

TEST(ParseNetwork, WordsAndAliases) {
  // Words are trimmed, U+00A0 and U+3000 included, and matched without regard to case, and an
  // empty or blank word means Tcp. This is looser than the network field of a stored profile,
  // where WS is refused.
  const std::vector<std::pair<std::string, Network>> accepted = {
      {"", Network::Tcp},
      {"   ", Network::Tcp},
      {"tcp", Network::Tcp},
      {"RAW", Network::Tcp},
      {" WebSocket\t", Network::Ws},
      {"ws", Network::Ws},
      {"grpc", Network::Grpc},
      {"gun", Network::Grpc},
      {"H2", Network::Http},
      {"http", Network::Http},
      {"httpupgrade", Network::HttpUpgrade},
      {"xhttp", Network::Xhttp},
      {"SplitHTTP", Network::Xhttp},
      {"hysteria", Network::Hysteria},
      {"hysteria2", Network::Hysteria},
      {"hy2", Network::Hysteria},
      {"\u00a0ws\u3000", Network::Ws},
  };
  for (const auto& [word, network] : accepted) {
    auto parsed = parse_network(word);
    ASSERT_TRUE(parsed) << word;
    EXPECT_EQ(*parsed, network) << word;
  }
  // The message quotes the word after trimming and lowering, so "Quic " is reported as quic. The
  // Cyrillic capitals stay as they are, which shows that only ASCII letters are lowered.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"kcp", "транспорт «kcp» не поддерживается"},
      {"Quic ", "транспорт «quic» не поддерживается"},
      {"ЖЖ", "транспорт «ЖЖ» не поддерживается"},
  };
  for (const auto& [word, message] : refused) {
    auto parsed = parse_network(word);
    ASSERT_FALSE(parsed) << word;
    EXPECT_EQ(parsed.error().kind(), CoreErrorKind::UnsupportedTransport);
    EXPECT_EQ(parsed.error().message(), message);
  }
}

}  // namespace
}  // namespace vpn_core
