#include "core/import/vmess_link.h"

#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "tests/core/import/link_expect.h"

namespace vpn_core {
namespace {

std::string vmess_link(std::string_view json, Base64Alphabet alphabet = Base64Alphabet::Standard, bool padded = true) {
  return "vmess://" + encode_base64(json, alphabet, padded);
}

// Breaks base64 text into lines the way some panels wrap it.
std::string wrapped(std::string text, std::size_t width, std::string_view line_break) {
  for (std::size_t at = width; at < text.size(); at += width + line_break.size()) text.insert(at, line_break);
  return text;
}

// A typical v2rayN export: numbers as text, ws over TLS.
constexpr std::string_view kWsTlsJson =
    R"({"v":"2","ps":"🇩🇪 Frankfurt","add":"de1.example.com","port":"443","id":"b831381d-6324-4d53-ad4f-8cda48b30811",)"
    R"("aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ray?ed=2048","tls":"tls",)"
    R"("sni":"de1.example.com","alpn":"h2,http/1.1","fp":"chrome"})";

Profile ws_tls_profile(std::string link) {
  return Profile{.name = "🇩🇪 Frankfurt",
                 .address = "de1.example.com",
                 .port = 443,
                 .protocol = Vmess{"b831381d-6324-4d53-ad4f-8cda48b30811", 0, "auto"},
                 .stream = {.network = Network::Ws,
                            .security = Security::Tls,
                            .host = "cdn.example.com",
                            .path = "/ray?ed=2048",
                            .sni = "de1.example.com",
                            .alpn = {"h2", "http/1.1"},
                            .fingerprint = "chrome"},
                 .source_link = std::move(link)};
}

TEST(VmessLink, EveryBase64FormGivesTheSameProfile) {
  const std::vector<std::string> links = {
      vmess_link(kWsTlsJson),
      vmess_link(kWsTlsJson, Base64Alphabet::Standard, false),
      vmess_link(kWsTlsJson, Base64Alphabet::UrlSafe),
      vmess_link(kWsTlsJson, Base64Alphabet::UrlSafe, false),
      "vmess://" + wrapped(encode_base64(kWsTlsJson), 76, "\r\n"),
      "vmess://" + wrapped(encode_base64(kWsTlsJson, Base64Alphabet::UrlSafe, false), 64, "\n"),
  };
  // The flag and the "?" in the JSON put both "+"/"/" and "-"/"_" forms into play.
  EXPECT_NE(links[0].find_first_of("+/", 8), std::string::npos);
  for (const std::string& link : links) {
    const auto parsed = parse_share_link("  " + link + "\n");
    ASSERT_TRUE(parsed) << error_summary(parsed.error());
    expect_profile(parsed->profile, ws_tls_profile(link));
    EXPECT_TRUE(parsed->warnings.empty());
  }
}

TEST(VmessLink, NumbersAsNumbersAndAsText) {
  const std::string link = vmess_link(
      R"({"add":"1.2.3.4","port":8443,"id":"u","aid":64,"net":"tcp","type":"http","host":"h","path":"/p","tls":""})");
  const auto parsed = parse_share_link(link);
  ASSERT_TRUE(parsed) << error_summary(parsed.error());
  expect_profile(parsed->profile, Profile{.name = "1.2.3.4:8443",
                                          .address = "1.2.3.4",
                                          .port = 8443,
                                          .protocol = Vmess{"u", 64, "auto"},
                                          .stream = {.host = "h", .path = "/p", .header_type = "http"},
                                          .source_link = link});

  struct Case {
    std::string aid;
    std::uint32_t alter_id;
  };
  for (const auto& [aid, alter_id] : std::vector<Case>{{"64", 64},
                                                       {"\"64\"", 64},
                                                       {"\" +64 \"", 64},
                                                       {"-1", 0},
                                                       {"\"x\"", 0},
                                                       {"64.0", 0},
                                                       {"4294967296", 0},
                                                       {"null", 0},
                                                       {"true", 0}}) {
    const auto aid_link = parse_share_link(vmess_link(R"({"add":"h","port":1,"id":"u","aid":)" + aid + "}"));
    ASSERT_TRUE(aid_link) << aid;
    EXPECT_EQ(std::get<Vmess>(aid_link->profile.protocol).alter_id, alter_id) << aid;
  }

  for (const std::string port : {"443", "\"443\"", "\"+443\"", "\" 443 \"", "\"0443\""}) {
    const auto port_link = parse_share_link(vmess_link(R"({"add":"h","port":)" + port + R"(,"id":"u"})"));
    ASSERT_TRUE(port_link) << port;
    EXPECT_EQ(port_link->profile.port, 443);
    EXPECT_EQ(port_link->profile.name, "h:443");
  }
}

TEST(VmessLink, GrpcTakesModeAndServiceName) {
  const std::string link =
      vmess_link(R"({"add":"h","port":"443","id":"u","net":"grpc","type":"multi","path":"svc","ps":"   "})");
  const auto parsed = parse_share_link(link);
  ASSERT_TRUE(parsed) << error_summary(parsed.error());
  expect_profile(parsed->profile,
                 Profile{.name = "h:443",
                         .address = "h",
                         .port = 443,
                         .protocol = Vmess{"u", 0, "auto"},
                         .stream = {.network = Network::Grpc, .path = "svc", .service_name = "svc", .mode = "multi"},
                         .source_link = link});
}

TEST(VmessLink, FieldRules) {
  const auto stream_of = [](std::string_view json) {
    const auto parsed = parse_share_link(vmess_link(json));
    EXPECT_TRUE(parsed) << json;
    return parsed ? parsed->profile.stream : StreamSettings{};
  };
  EXPECT_EQ(stream_of(R"({"add":"h","port":1,"id":"u","net":"tcp","type":"none"})").header_type, std::nullopt);
  EXPECT_EQ(stream_of(R"({"add":"h","port":1,"id":"u","net":"tcp","type":"None"})").header_type, "None");
  EXPECT_EQ(stream_of(R"({"add":"h","port":1,"id":"u","tls":"TLS"})").security, Security::Tls);
  EXPECT_EQ(stream_of(R"({"add":"h","port":1,"id":"u","net":"WebSocket"})").network, Network::Ws);
  EXPECT_EQ(stream_of(R"({"add":"h","port":1,"id":"u","sni":"","peer":"p"})").sni, std::nullopt);  // no fallback
  EXPECT_EQ(stream_of(R"({"add":"h","port":1,"id":"u","alpn":" h2 , "})").alpn, std::vector<std::string>{"h2"});
  EXPECT_EQ(stream_of(R"({"add":"h","port":1,"id":"u","host":{"a":1},"path":["x"]})").host, std::nullopt);

  const auto parsed = parse_share_link(vmess_link(R"({"add":" [::1] ","port":1,"id":" u ","scy":"aes-128-gcm"})"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->profile.address, "[::1]");  // "add" is kept as written, brackets included
  EXPECT_EQ(std::get<Vmess>(parsed->profile.protocol), (Vmess{"u", 0, "aes-128-gcm"}));
}

TEST(VmessLink, OnlyTopLevelMembersCountAndTheLastOfARepeatedKeyWins) {
  const auto parsed = parse_share_link(
      vmess_link(R"({"add":"h","add":"g","port":1,"port":"2","id":"u","nested":{"ps":"inner","add":"x"},"ps":["list"],)"
                 R"("list":[{"net":"kcp"}],"net":"ws","net":null,"deep":)" +
                 std::string(100, '[') + std::string(100, ']') + "}"));
  ASSERT_TRUE(parsed) << error_summary(parsed.error());
  EXPECT_EQ(parsed->profile.address, "g");
  EXPECT_EQ(parsed->profile.port, 2);
  EXPECT_EQ(parsed->profile.name, "g:2");
  EXPECT_EQ(parsed->profile.stream.network, Network::Tcp);
  EXPECT_EQ(link_error(vmess_link(R"({"port":1,"id":"u","nested":{"add":"h"}})")),
            "ProfileParse: в vmess-ссылке нет поля «add»");
  EXPECT_EQ(link_error(vmess_link(R"([{"add":"h","port":1,"id":"u"}])")),
            "ProfileParse: в vmess-ссылке нет поля «add»");
}

TEST(VmessLink, Refusals) {
  struct Case {
    std::string link;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"vmess://", "ProfileParse: тело vmess-ссылки не является base64"},
      {"vmess://!!!", "ProfileParse: тело vmess-ссылки не является base64"},
      // The fragment is not split off: a name after "#" spoils the base64.
      {vmess_link(R"({"add":"h","port":1,"id":"u"})") + "#name", "ProfileParse: тело vmess-ссылки не является base64"},
      {vmess_link(R"({"add":"h","port":1,"id":"u"})") + "?x=1", "ProfileParse: тело vmess-ссылки не является base64"},
      {vmess_link("[1,2]"), "ProfileParse: в vmess-ссылке нет поля «add»"},
      {vmess_link(R"({"port":1,"id":"u"})"), "ProfileParse: в vmess-ссылке нет поля «add»"},
      {vmess_link(R"({"add":"  ","port":1,"id":"u"})"), "ProfileParse: в vmess-ссылке нет поля «add»"},
      {vmess_link(R"({"add":"h","id":"u"})"), "ProfileParse: в vmess-ссылке некорректный порт"},
      {vmess_link(R"({"add":"h","port":443.0,"id":"u"})"), "ProfileParse: в vmess-ссылке некорректный порт"},
      {vmess_link(R"({"add":"h","port":"65536","id":"u"})"), "ProfileParse: в vmess-ссылке некорректный порт"},
      {vmess_link(R"({"add":"h","port":-1,"id":"u"})"), "ProfileParse: в vmess-ссылке некорректный порт"},
      {vmess_link(R"({"add":"h","port":"4 43","id":"u"})"), "ProfileParse: в vmess-ссылке некорректный порт"},
      {vmess_link(R"({"add":"h","port":1})"), "ProfileParse: в vmess-ссылке нет поля «id»"},
      {vmess_link(R"({"add":"h","port":1,"id":"u","net":" KCP "})"), "UnsupportedTransport: kcp"},
      {vmess_link(R"({"add":"h","port":1,"id":"u","tls":"auto"})"), "ProfileParse: неизвестный тип шифрования «auto»"},
      // The transport is read before the security word.
      {vmess_link(R"({"add":"h","port":1,"id":"u","net":"quic","tls":"auto"})"), "UnsupportedTransport: quic"},
  };
  for (const auto& [link, error] : cases) EXPECT_EQ(link_error(link), error) << link;

  // The JSON reader's description follows the text; it never quotes the body, which holds the user's id.
  for (const std::string& json :
       std::vector<std::string>{" ", "{", R"({"add":"h"} x)", std::string(129, '[') + std::string(129, ']'),
                                "\xEF\xBB\xBF{}", R"({"id":"secret-1234" x})", R"({"id":"secret-1234\x01"})"}) {
    const std::string error = link_error(vmess_link(json));
    EXPECT_TRUE(error.starts_with("ProfileParse: тело vmess-ссылки не JSON: ")) << json << " " << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vpn_core
