/*
 * Pins how the text of a subscription answer is recognised and turned into server profiles. Most
 * cases pass a body to parse_subscription_body, flatten its result or error into one line through
 * outcome, and compare that with a table of exact texts. The link tests call parse_link_lines
 * directly and also check its log records, through a LogCapture made before the call.
 */
#include "core/import/subscription_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/base/log.h"
#include "tests/support/lib/log_capture.h"

namespace vpn_core {
namespace {

using orvane_test::LogCapture;

const std::string kBodyTrojan = "trojan://secret@t.example:443#Trojan";
const std::string kBodyVless =
    "vless://c2f3e4d5-0000-4000-8000-000000000001@v.example:8443?security=tls&sni=v.example#VLESS";
// The profile name comes from remarks. The line break inside the raw string falls between JSON
// tokens, where white space has no meaning.
const std::string kXrayDocument = R"({"remarks": "JSON", "outbounds": [{"protocol": "trojan", "settings": {"servers":
  [{"address": "j.example", "port": 443, "password": "p"}]}}]})";

// These texts are compared whole, so a new wording in the parser has to be repeated here. outcome
// adds the "error: " prefix.
const std::string kWebPage =
    "подписка: по ссылке открылась веб-страница, а не подписка — скопируйте ссылку на подписку из личного кабинета "
    "или бота провайдера";
const std::string kSingBox =
    "подписка: панель прислала конфиг sing-box; Orvane понимает список ссылок или JSON-конфиги Xray";
const std::string kClash =
    "подписка: панель прислала конфиг Clash/Mihomo; Orvane понимает список ссылок или JSON-конфиги Xray";
const std::string kUnknown = "подписка: не удалось распознать формат подписки";

// "names: a, b; skipped N" or "error: <user message>".
std::string outcome(std::string_view body) {
  const auto result = parse_subscription_body(body);
  if (!result) return "error: " + result.error().message();
  std::string text = "names:";
  // Names are joined by single spaces, so a fixture name with a space in it would read as two
  // profiles.
  for (const Profile& profile : result->profiles) text += " " + profile.name;
  return text + "; skipped " + std::to_string(result->skipped);
}

// The base64 form broken into lines of 76 characters with CRLF, as mail-style encoders write it.
std::string wrapped_base64(const std::string& text) {
  const std::string encoded = encode_base64(text);
  std::string wrapped;
  // 76 is a multiple of 4, so no group of four base64 characters is split by a line end. Three
  // copies of the 130-byte link text make 390 bytes and 520 characters: six lines of 76 and one of
  // 64, each closed by CRLF.
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  return wrapped;
}

// The URL-safe alphabet without padding; the text must make both show.
std::string url_safe_unpadded(const std::string& text) {
  const std::string encoded = encode_base64(text, Base64Alphabet::UrlSafe, false);
  // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which this alphabet writes as
  // - and _ where the standard one has + and /.
  EXPECT_TRUE(encoded.starts_with("-_-_")) << encoded;
  // A length divisible by 3 needs no padding, so leaving the padding out would go untested.
  EXPECT_NE(text.size() % 3, 0u);
  return encoded;
}

// Counts pieces, not bytes: 500 times the two-byte ж is 1000 bytes but 500 characters, which the
// HTML cases depend on.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// An earlier kind wins when a body fits several: the web page that holds a vless link is refused
// as HTML and not read for links.
TEST(SubscriptionBody, RecognisesEachKindInOrder) {
  const std::string links = kBodyTrojan + "\n" + kBodyVless + "\n";
  struct Case {
    std::string name;
    std::string body;
    std::string expected;
  };
  // Entries that give no profile are counted and do not fail the body: the array of one document
  // and {} yields one name and skipped 1. For sing-box, one outbound with type and no protocol is
  // enough, even beside one with protocol, while an outbound with both keys is read as Xray. The
  // HTML window is measured in characters: 500 ж and <HTML> fit into 512 although they take 1006
  // bytes.
  const std::vector<Case> cases = {
      // Empty: white space, and byte-order marks standing right after the leading white space.
      {"nothing", "", "names:; skipped 0"},
      {"white space and marks", " \r\n\t\uFEFF\uFEFF \n", "names:; skipped 0"},
      {"mark after other white space", "\uFEFF \uFEFF", "error: " + kUnknown},
      {"invalid bytes only", "\xFF", "error: " + kUnknown},
      // Html: the first 512 characters, in any letter case.
      {"doctype", "<!DOCTYPE html><html><body>vless://x</body></html>", "error: " + kWebPage},
      {"html tag in the first 512 characters", repeated("ж", 500) + "<HTML>", "error: " + kWebPage},
      {"html tag after 512 characters", repeated("ж", 512) + "<html>", "error: " + kUnknown},
      // JSON.
      {"empty array", "[]", "names:; skipped 0"},
      {"one document", kXrayDocument, "names: JSON; skipped 0"},
      {"array of documents", "\uFEFF[" + kXrayDocument + ", {}]", "names: JSON; skipped 1"},
      {"sing-box document", R"({"outbounds": [{"protocol": "freedom"}, {"type": "vless", "server": "s"}]})",
       "error: " + kSingBox},
      {"outbounds with both keys", R"({"outbounds": [{"type": "x", "protocol": "trojan", "settings": {"address": "b",
        "port": 1, "password": "p"}}]})",
       "names: b:1; skipped 0"},
      {"array of sing-box outbounds is no sing-box document", R"([{"type": "vless", "server": "s"}])",
       "names:; skipped 1"},
      {"broken JSON", R"({"outbounds": [)", ""},
      // JSON with the comments Xray's reader accepts, also before the document.
      {"commented document", "// Xray client\r\n/* one server */\r\n" + kXrayDocument + " // end",
       "names: JSON; skipped 0"},
      {"commented array", "/* servers */ [" + kXrayDocument + " // the only one\n]", "names: JSON; skipped 0"},
      {"hash comments", "# Xray client\r\n" + kXrayDocument + " # end", "names: JSON; skipped 0"},
      {"a document under a profile header", "#profile-title: VPN\n#profile-update-interval: 12\n" + kXrayDocument,
       "names: JSON; skipped 0"},
      {"a trailing comma stays an error", "/* servers */ [" + kXrayDocument + ", // the only one\n]", ""},
      {"comments inside", R"({"remarks": "JSON", /* c */ "outbounds": [{"protocol": "trojan", // c
        "settings": {"servers": [{"address": "j.example", "port": 443, "password": "p"}]}}]})",
       "names: JSON; skipped 0"},
      {"commented sing-box document",
       "// sing-box\n"
       R"({"outbounds": [{"type": "vless", "server": "s"}]})",
       "error: " + kSingBox},
      {"unterminated comment", "// c\n{\"outbounds\": [] /* open", ""},
      {"a comment line over links stays a link list", "// my servers\n" + links, "names: Trojan VLESS; skipped 0"},
      {"JSON with a repeated key", R"({"a": 1, "a": 2})", ""},
      // Clash: only with both words.
      {"clash", "proxies:\n  - name: nl\n    type: vless\n    server: nl.example\n", "error: " + kClash},
      {"proxies word only", "proxies:\n" + kBodyTrojan, "names: Trojan; skipped 1"},
      {"server word only", "server: x", "error: " + kUnknown},
      // Link lists.
      {"links", links, "names: Trojan VLESS; skipped 0"},
      {"comment header", "#profile-title: Мой VPN\n// note\n\n" + links, "names: Trojan VLESS; skipped 0"},
      // Base64 link lists.
      {"base64 wrapped with CRLF", wrapped_base64(repeated(links, 3)),
       "names: Trojan VLESS Trojan VLESS Trojan VLESS; skipped 0"},
      {"base64 url-safe unpadded", url_safe_unpadded("\xFB\xFF\xBF\n" + links), "names: Trojan VLESS; skipped 1"},
      {"base64 without links", encode_base64("just some text"), "error: " + kUnknown},
      {"unknown", "hello world", "error: " + kUnknown},
  };
  for (const Case& c : cases) {
    // An empty expectation marks JSON that cannot be read. The detail after the fixed prefix is
    // not pinned; the message only has to be longer than the prefix.
    if (c.expected.empty()) {
      const auto result = parse_subscription_body(c.body);
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().message().starts_with("подписка: ответ похож на JSON, но не читается: ")) << c.name;
      EXPECT_GT(result.error().message().size(), std::string("подписка: ответ похож на JSON, но не читается: ").size());
      continue;
    }
    EXPECT_EQ(outcome(c.body), c.expected) << c.name;
  }
}

// A profile read from a JSON document has a template and no source_link, whereas the link reader
// stores the line it read as source_link.
TEST(SubscriptionBody, JsonProfilesKeepTheirTemplate) {
  const auto result = parse_subscription_body(kXrayDocument);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->profiles.size(), 1u);
  EXPECT_TRUE(result->profiles[0].template_);
  EXPECT_FALSE(result->profiles[0].source_link);
}

TEST(LinkLines, SkipsCommentsAndCountsFailedLinesByScheme) {
  LogCapture log("vpn_core::subscription");
  // Comments may be indented and blank lines may hold spaces; none of these first four lines is
  // counted. The last link has no line end and must still be read.
  const std::string text = "  # comment\r\n// another\n\n   \n" + kBodyTrojan + "\r\n" +
                           "foo://bar\n"
                           "not a link\n"
                           "Мой ключ abc://x\n" +
                           kBodyVless;
  const ImportedProfiles result = parse_link_lines(text);
  ASSERT_EQ(result.profiles.size(), 2u);
  EXPECT_EQ(result.profiles[0].name, "Trojan");
  // The carriage return before the line end must not become part of the stored link.
  EXPECT_EQ(result.profiles[0].source_link, kBodyTrojan);
  EXPECT_EQ(result.profiles[1].name, "VLESS");
  EXPECT_EQ(result.skipped, 3u);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) EXPECT_EQ(record.level, spdlog::level::warn);
  // The scheme is all the text before ://, spaces included; a line without :// is logged with a
  // question mark instead.
  EXPECT_EQ(records[0].message, "строка подписки пропущена err=протокол «foo» пока не поддерживается scheme=foo");
  EXPECT_EQ(records[1].message,
            "строка подписки пропущена err=не удалось разобрать ссылку на сервер: в ссылке нет схемы «://» scheme=?");
  EXPECT_EQ(records[2].message,
            "строка подписки пропущена err=протокол «Мой ключ abc» пока не поддерживается scheme=Мой ключ abc");
}

TEST(LinkLines, SchemeIsLoggedAsWritten) {
  LogCapture log("vpn_core::subscription");
  const ImportedProfiles result = parse_link_lines("SOCKS://user@h:1");
  EXPECT_TRUE(result.profiles.empty());
  EXPECT_EQ(result.skipped, 1u);
  // The error names the scheme in lower case, while the scheme field keeps the letters of the
  // line.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"строка подписки пропущена err=протокол «socks» пока не поддерживается "
                                     "scheme=SOCKS"});
}

// A paste of many lines that are no link: the first ten are logged one by one, the rest in one record that counts
// all of them; every one is still counted as skipped. Hostile input cannot write a record per line.
TEST(LinkLines, TheFirstTenSkippedLinesAreLoggedOneByOneTheRestInOneRecord) {
  const std::string one_by_one = "строка подписки пропущена err=протокол «foo» пока не поддерживается scheme=foo";
  // 10 and 11 stand on both sides of the limit: 10 lines give ten records, 11 give those ten and a
  // summary with skipped=11 listed=10.
  for (const int lines : {1, 10, 11, 25, 100000}) {
    LogCapture log("vpn_core::subscription");
    std::string text = kBodyTrojan + "\n";
    for (int i = 1; i <= lines; ++i) text += "foo://line" + std::to_string(i) + "\n";
    const ImportedProfiles result = parse_link_lines(text);
    ASSERT_EQ(result.profiles.size(), 1u);
    EXPECT_EQ(result.skipped, static_cast<std::uint64_t>(lines));
    std::vector<std::string> expected(static_cast<std::size_t>(std::min(lines, 10)), one_by_one);
    if (lines > 10) expected.push_back("строки подписки пропущены skipped=" + std::to_string(lines) + " listed=10");
    EXPECT_EQ(log.messages(), expected) << lines;
    for (const auto& record : log.records()) EXPECT_EQ(record.level, spdlog::level::warn);
  }
}

TEST(LinkLines, AHugeSchemeIsLoggedShort) {
  LogCapture log("vpn_core::subscription");
  const std::string scheme(1 << 20, 'x');
  EXPECT_EQ(parse_link_lines(scheme + "://host").skipped, 1u);
  // The 1 MiB scheme appears twice in the record, in the error and in the scheme field, and both
  // are cut to 200 characters and an ellipsis.
  const std::string quoted = std::string(200, 'x') + "\u2026";
  EXPECT_EQ(log.messages(), std::vector<std::string>{"строка подписки пропущена err=протокол «" + quoted +
                                                     "» пока не поддерживается scheme=" + quoted});
}

// Having nothing to read is no failure here, and comments and blank lines leave skipped at zero.
TEST(LinkLines, EmptyTextAndOnlyComments) {
  for (const std::string text : {"", "\n\n", "# a\n// b\r\n"}) {
    const ImportedProfiles result = parse_link_lines(text);
    EXPECT_TRUE(result.profiles.empty());
    EXPECT_EQ(result.skipped, 0u);
  }
}

}  // namespace
}  // namespace vpn_core
