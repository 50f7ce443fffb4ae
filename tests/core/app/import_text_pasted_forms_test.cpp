// The import as people paste from the web: links whose "&" a web page or a chat export wrote as "&amp;", Xray
// configurations with comments, lists of which nothing could be read, all through the import the page calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/import_text.h"
#include "core/base/base64.h"
#include "core/import/share_link.h"
#include "core/storage/record_text.h"
#include "tests/core/app/subscription_fixture.h"

namespace vpn_core {
namespace {

class ImportAsPasted : public orvane_test::SubscriptionAppTest {
 protected:
  ImportAsPasted() {
    change_settings([](AppSettings& settings) { settings.provider_configs = false; });
  }

  // The profiles the import added, or "error: <message>" as the only line.
  std::vector<std::string> outcome(const std::string& text) {
    const std::size_t before = store().profiles.size();
    auto result = import_text(*app, text);
    if (!result) return {"error: " + result.error().message()};
    const StoreFile after = store();
    std::vector<std::string> added;
    for (std::size_t i = before; i < after.profiles.size(); ++i) added.push_back(comparable(after.profiles[i]));
    return added;
  }

  std::string refusal(const std::string& text) {
    const std::vector<std::string> result = outcome(text);
    EXPECT_EQ(result.size(), 1u) << text;
    return result.empty() ? "" : result.front();
  }

  // The stored form without the fresh id and the link as pasted, which are the only things two spellings of one
  // server may differ in.
  static std::string comparable(Profile profile) {
    profile.id = Uuid{};
    profile.source_link.reset();
    return profile_to_file_text(profile);
  }
};

// "&amp;" spelled as "&".
std::string with_plain_separators(std::string link) {
  for (std::size_t at = link.find("&amp;"); at != std::string::npos; at = link.find("&amp;", at + 1)) {
    link.replace(at, 5, "&");
  }
  return link;
}

// What parse_share_link makes of the link, in the form outcome() gives.
std::string parsed_alone(const std::string& link) {
  auto parsed = parse_share_link(link);
  if (!parsed) return "error: " + parsed.error().message();
  parsed->profile.id = Uuid{};
  parsed->profile.source_link.reset();
  return profile_to_file_text(parsed->profile);
}

struct CopiedLink {
  std::string name;
  std::string link;
  // A field of the profile that the pairs after the first carry; empty for a link that must be refused.
  std::string carried;
};

const std::vector<CopiedLink>& copied_links() {
  static const std::vector<CopiedLink> links = {
      {"trojan over ws",
       "trojan://secret@t.example:443?type=ws&amp;security=tls&amp;sni=t.example&amp;host=t.example&amp;path=%2Fws#T",
       R"("path": "/ws")"},
      {"vless reality",
       "vless://5f7c0a1e-2b3d-4c5e-8f90-a1b2c3d4e5f6@r.example:443?encryption=none&amp;flow=xtls-rprx-vision&amp;"
       "security=reality&amp;sni=www.microsoft.com&amp;fp=chrome&amp;pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"
       "&amp;sid=6ba85179e30d4fc2&amp;type=tcp&amp;headerType=none#%F0%9F%87%B3%F0%9F%87%B1%20NL",
       R"("publicKey": "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw")"},
      {"vless grpc",
       "vless://5f7c0a1e-2b3d-4c5e-8f90-a1b2c3d4e5f7@g.example:443?type=grpc&amp;serviceName=gun&amp;mode=multi"
       "&amp;security=tls&amp;sni=g.example&amp;alpn=h2#gRPC",
       R"("serviceName": "gun")"},
      {"hysteria2 with a pin",
       "hysteria2://letmein@h.example:443/?insecure=0&amp;sni=h.example&amp;alpn=h3&amp;"
       "pinSHA256=AB:CD:EF:01#HY2",
       R"("pinnedPeerCertSha256": "ABCDEF01")"},
      {"hy2 with salamander stays refused",
       "hy2://letmein@h.example:8443?sni=h.example&amp;obfs=salamander&amp;obfs-password=cry_me_a_r1ver#HY2-obfs", ""},
      {"ss with an obfs plugin stays refused",
       "ss://YWVzLTI1Ni1nY206cGFzcw@s.example:8388/?outline=1&amp;plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3D"
       "cdn.example#SS-obfs",
       ""},
      {"vless with an unknown transport stays refused",
       "vless://5f7c0a1e-2b3d-4c5e-8f90-a1b2c3d4e5f8@k.example:443?security=none&amp;type=kcp&amp;seed=x#KCP", ""},
  };
  return links;
}

TEST_F(ImportAsPasted, LinksCopiedWithAmpEntitiesReadEveryPair) {
  for (const CopiedLink& c : copied_links()) {
    const std::string expected = parsed_alone(with_plain_separators(c.link));
    if (c.carried.empty()) {
      EXPECT_TRUE(expected.starts_with("error: ")) << c.name << ": " << expected;
    } else {
      EXPECT_NE(expected.find(c.carried), std::string::npos) << c.name << ": " << expected;
    }
    EXPECT_EQ(outcome(c.link), std::vector<std::string>{expected}) << c.name;
  }
}

TEST_F(ImportAsPasted, AListOfCopiedLinksGivesWhatItsLinksGiveOneByOne) {
  std::string list;
  std::vector<std::string> expected;
  for (const CopiedLink& c : copied_links()) {
    list += c.link + "\r\n";
    if (!c.carried.empty()) expected.push_back(parsed_alone(with_plain_separators(c.link)));
  }
  EXPECT_EQ(outcome(list), expected);
}

TEST_F(ImportAsPasted, OnlyTheSeparatorEntityIsRead) {
  struct Case {
    std::string name;
    std::string link;
    std::string present;  // a piece of the stored profile
    std::string absent;   // a piece it must not have, or nothing
  };
  // A VMess link is base64 JSON with no query: "&amp;" inside its values stays as written.
  const std::string vmess =
      "vmess://" + encode_base64(R"({"v":"2","ps":"VM","add":"m.example","port":"443","id":)"
                                 R"("0b3c4d5e-6f70-4182-93a4-b5c6d7e8f901","net":"ws","path":"/ray?ed=2048&amp;x=1",)"
                                 R"("host":"m.example","tls":"tls"})");
  const std::vector<Case> cases = {
      {"vmess values", vmess, R"("path": "/ray?ed=2048&amp;x=1")", ""},
      {"an encoded entity is a value", "trojan://secret@t.example:443?type=ws&path=%2Fws%26amp%3Bsni%3Dx#T",
       R"("path": "/ws&amp;sni=x")", R"("sni": ")"},
      {"the name keeps its entity", "trojan://secret@t.example:443?type=ws&amp;sni=t.example#Tom%20&amp;%20Jerry",
       R"("name": "Tom &amp; Jerry")", ""},
      {"a doubled entity leaves an unknown key", "trojan://secret@t.example:443?type=ws&amp;amp;sni=t.example#T",
       R"("network": "ws")", R"("sni": ")"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> result = outcome(c.link);
    ASSERT_EQ(result.size(), 1u) << c.name;
    EXPECT_NE(result.front().find(c.present), std::string::npos) << c.name << ": " << result.front();
    if (!c.absent.empty()) {
      EXPECT_EQ(result.front().find(c.absent), std::string::npos) << c.name;
    }
  }
}

// A client configuration of the kind Xray's own examples are: a comment line before the brace, block and line
// comments between members, CRLF line ends, "//" inside strings.
const std::string kCommentedConfig =
    "// Config file of Xray client: VLESS over TLS\r\n"
    "{\r\n"
    "  \"remarks\": \"Commented\",\r\n"
    "  \"log\": { \"loglevel\": \"warning\" }, // more: debug, info, error\r\n"
    "  /* DNS over HTTPS, so that the address below has \"//\" in it */\r\n"
    "  \"dns\": { \"servers\": [\"https://1.1.1.1/dns-query\"] },\r\n"
    "  \"outbounds\": [\r\n"
    "    {\r\n"
    "      \"protocol\": \"vless\",\r\n"
    "      \"settings\": {\r\n"
    "        \"vnext\": [\r\n"
    "          {\r\n"
    "            \"address\": \"example.com\", // the server's domain or IP\r\n"
    "            \"port\": 443,\r\n"
    "            \"users\": [ { \"id\": \"5783a3e7-e373-51cd-8642-c83782b807c5\", \"encryption\": \"none\",\r\n"
    "                         \"flow\": \"xtls-rprx-vision\" } ]\r\n"
    "          }\r\n"
    "        ]\r\n"
    "      },\r\n"
    "      \"streamSettings\": { \"network\": \"tcp\", \"security\": \"tls\",\r\n"
    "                          \"tlsSettings\": { \"serverName\": \"example.com\" /* SNI */ } },\r\n"
    "      \"tag\": \"proxy\"\r\n"
    "    },\r\n"
    "    { \"protocol\": \"freedom\", \"tag\": \"direct\" } // everything else\r\n"
    "  ]\r\n"
    "}\r\n";

TEST_F(ImportAsPasted, XrayConfigurationsWithCommentsAreImported) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> names;
  };
  const std::string one_line =
      R"(/* Xray */ {"remarks":"OneLine","dns":{"servers":["https://dns.example/dns-query"]},"outbounds":[)"
      R"({"protocol":"trojan","settings":{"servers":[{"address":"j.example","port":443,"password":"p"}]}}]})";
  const std::vector<Case> cases = {
      {"a commented document", kCommentedConfig, {"Commented"}},
      {"one line after a block comment", one_line, {"OneLine"}},
      {"an array after comment lines",
       "// two servers\n/* exported */\n[\n" + one_line.substr(11) + ", // first\n" + one_line.substr(11) + "\n]",
       {"OneLine", "OneLine"}},
      {"a document under hash comment lines",
       "# exported\n# by the panel\n" + one_line + " # the only one",
       {"OneLine"}},
  };
  for (const Case& c : cases) {
    const std::size_t before = store().profiles.size();
    auto result = import_text(*app, c.text);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message();
    const StoreFile stored = store();
    std::vector<std::string> names;
    for (std::size_t i = before; i < stored.profiles.size(); ++i) names.push_back(stored.profiles[i].name);
    EXPECT_EQ(names, c.names) << c.name;
  }

  const StoreFile stored = store();
  const Profile& commented = stored.profiles.front();
  EXPECT_EQ(commented.address, "example.com");
  EXPECT_EQ(commented.stream.sni, "example.com");
  ASSERT_TRUE(commented.template_.has_value());
  EXPECT_EQ((*commented.template_)["dns"]["servers"][0], "https://1.1.1.1/dns-query");
  EXPECT_FALSE(commented.template_->contains("remarks"));
}

TEST_F(ImportAsPasted, CommentsAreTheOnlyRelaxation) {
  const std::string unreadable = "подписка: ответ похож на JSON, но не читается: ";
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unterminated block comment", "// c\n{\"outbounds\": [] /* open\n}",
       unreadable + "unterminated comment at line 2 "
                    "column 18"},
      {"trailing comma before a comment", "{\"outbounds\": [{\"protocol\": \"freedom\"}, // last\n]}",
       unreadable + "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 2 "
                    "column 1"},
      {"single quotes", "// c\n{'outbounds': []}",
       unreadable + "syntax error while parsing object key - invalid literal at line 2 "
                    "column 2"},
      {"semicolon comments are no comments", "; c\n{\"outbounds\": []}",
       "подписка: не удалось распознать формат подписки"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), "error: " + c.error) << c.name;
  EXPECT_EQ(store(), StoreFile{});
}

TEST_F(ImportAsPasted, ASubscriptionOfACommentedConfigurationIsImported) {
  panel.answer("/sub/json", {.body = kCommentedConfig});
  auto result = import_text(*app, panel.url("/sub/json"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->added, 1u);
  const StoreFile stored = store();
  ASSERT_EQ(stored.subscriptions.size(), 1u);
  EXPECT_EQ(stored.subscriptions.front().format, SubscriptionFormat::XrayJson);
  ASSERT_EQ(stored.profiles.size(), 1u);
  EXPECT_EQ(stored.profiles.front().name, "Commented");
}

// An Xray document with one outbound of the given settings and stream.
std::string config_with(const std::string& settings, const std::string& stream = R"({"network":"tcp"})") {
  return R"({"remarks":"One","outbounds":[{"protocol":"vless","settings":)" + settings + R"(,"streamSettings":)" +
         stream + "}]}";
}

const std::string kNoAddress = config_with(R"({"vnext":[{"port":443,"users":[{"id":"u"}]}]})");
const std::string kNoPort = config_with(R"({"vnext":[{"address":"a.example","users":[{"id":"u"}]}]})");
const std::string kKcp =
    config_with(R"({"vnext":[{"address":"a.example","port":443,"users":[{"id":"u"}]}]})", R"({"network":"kcp"})");
const std::string kOnlySocks =
    R"({"outbounds":[{"protocol":"socks","settings":{"servers":[{"address":"s.example","port":1080}]}},)"
    R"({"protocol":"freedom"}]})";

TEST_F(ImportAsPasted, OneRefusedItemAnswersWithItsOwnReason) {
  const std::string parse = "error: не удалось разобрать ссылку на сервер: ";
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"config without an address", kNoAddress, parse + "не указан адрес сервера"},
      {"config without a port", kNoPort, parse + "не указан порт сервера"},
      {"config with kcp", kKcp, "error: транспорт «kcp» не поддерживается"},
      {"config without a supported outbound", kOnlySocks,
       parse + "в конфиге нет исходящего подключения с поддерживаемым протоколом"},
      {"an array of one config", "[" + kNoAddress + "]", parse + "не указан адрес сервера"},
      {"a link under a comment line", "# from the channel\nvless://5f7c0a1e-2b3d-4c5e-8f90-a1b2c3d4e5f6@v.example#V",
       parse + "в ссылке не указан порт"},
      {"a base64 text of one link", encode_base64("tuic://u:p@t.example:443#TUIC\n"),
       "error: протокол «tuic» пока не поддерживается"},
      // A single link was answered so already; it stays so.
      {"a single link", "wireguard://key@w.example:51820", "error: протокол «wireguard» пока не поддерживается"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.error) << c.name;
  EXPECT_EQ(store(), StoreFile{});
}

TEST_F(ImportAsPasted, SeveralRefusedItemsKeepTheCountAndTheFirstReason) {
  const std::string none = "error: не удалось разобрать ссылку на сервер: ни одна из ссылок не поддерживается ";
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"three configs", "[" + kNoAddress + "," + kKcp + "," + kNoPort + "]",
       none + "(пропущено: 3; первая причина: не указан адрес сервера)"},
      {"two links", "wireguard://key@w.example:51820\nsocks://u:p@s.example:1080",
       none + "(пропущено: 2; первая причина: протокол «wireguard» пока не поддерживается)"},
      {"a refused cipher first", "ss://rc4-md5:pass@s.example:8388#old\nss://YWVzLTEyOC1nY20@s.example:8388#nopass",
       none + "(пропущено: 2; первая причина: протокол «Shadowsocks с шифрованием „rc4-md5“» пока не поддерживается)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.error) << c.name;
}

TEST_F(ImportAsPasted, ASubscriptionOfRefusedItemsSaysWhy) {
  struct Case {
    std::string name;
    orvane_test::PanelAnswer answer;
    std::string error;
  };
  const std::string none = "подписка: в подписке нет ни одного поддерживаемого сервера";
  const std::vector<Case> cases = {
      {"one config", {.body = kNoAddress}, "не удалось разобрать ссылку на сервер: не указан адрес сервера"},
      {"one link in base64",
       {.body = encode_base64("tuic://u:p@t.example:443#TUIC\n")},
       "протокол «tuic» пока не поддерживается"},
      {"several links",
       {.body = "wireguard://key@w.example:51820\nsocks://u:p@s.example:1080\n"},
       none + " (пропущено записей: 2; первая причина: протокол «wireguard» пока не поддерживается)"},
      {"one config and the provider's message",
       {.headers = {{"announce", "Продлите подписку"}}, .body = kNoAddress},
       none + " (пропущено записей: 1; причина: не указан адрес сервера). Сообщение провайдера: Продлите подписку"},
  };
  for (const Case& c : cases) {
    panel.answer("/sub", c.answer);
    EXPECT_EQ(refusal(panel.url("/sub")), "error: " + c.error) << c.name;
    EXPECT_EQ(store(), StoreFile{}) << c.name;
  }
}

TEST_F(ImportAsPasted, ShadowsocksRefusalsNameWhatIsMissing) {
  struct Case {
    std::string name;
    std::string link;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a method without a password", "ss://" + encode_base64("aes-128-gcm") + "@s.example:8388#SS",
       "не удалось разобрать ссылку на сервер: в ss-ссылке нет пароля"},
      {"the older form with a method alone", "ss://" + encode_base64("chacha20-ietf-poly1305@s.example:8388") + "#SS",
       "не удалось разобрать ссылку на сервер: в ss-ссылке нет пароля"},
      {"a 2022 method in the clear without a password", "ss://2022-blake3-aes-128-gcm@s.example:8388#SS",
       "не удалось разобрать ссылку на сервер: в ss-ссылке нет пароля"},
      {"a refused cipher without a password", "ss://" + encode_base64("rc4-md5") + "@s.example:8388#SS",
       "не удалось разобрать ссылку на сервер: в ss-ссылке нет пароля"},
      {"an empty password", "ss://aes-128-gcm:@s.example:8388#SS",
       "не удалось разобрать ссылку на сервер: в ss-ссылке нет пароля"},
      {"a password without a method", "ss://" + encode_base64("hunter2") + "@s.example:8388#SS",
       "не удалось разобрать ссылку на сервер: в ss-ссылке нет метода шифрования"},
      {"a refused cipher", "ss://" + encode_base64("rc4-md5:hunter2") + "@s.example:8388#SS",
       "протокол «Shadowsocks с шифрованием „rc4-md5“» пока не поддерживается"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.link), "error: " + c.error) << c.name;
}

}  // namespace
}  // namespace vpn_core
