/*
 * Checks how pasted text is sorted into a subscription address, text with servers or an error, and
 * how the servers are then read. The helpers classified() and servers() flatten each result into
 * one string, so that a table can hold successes and failures side by side. The steps are tested
 * alone, and the test with Xray documents runs them in their working order: classify_pasted_text
 * first, then read_pasted_servers on the text it returns. The remaining tests cover splitting into
 * lines and the first state of a new subscription.
 */
#include "core/import/pasted_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/base64.h"

namespace vpn_core {
namespace {

// The part after "#" is the profile name, which is what servers() prints for this link.
const std::string kVless = "vless://c2f3e4d5-0000-4000-8000-000000000001@v.example:8443?security=tls#VLESS";
const std::string kTrojan = "trojan://pass@t.example:443#Trojan";
// The UTF-8 byte order mark, which the trimming of pasted text has to handle besides ordinary
// white space.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kEmpty = "подписка: вставьте ссылку на подписку или ключи серверов";

// "subscription <address>", "servers <text>" or "error: <message>".
std::string classified(const std::string& text) {
  auto result = classify_pasted_text(text);
  if (!result) return "error: " + result.error().message();
  if (const auto* subscription = std::get_if<PastedSubscription>(&*result))
    return "subscription " + subscription->address;
  return "servers " + std::string(std::get<PastedServers>(*result).text);
}

TEST(ClassifyPastedText, TellsAddressesDeepLinksAndServersApart) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "error: " + kEmpty},
      {" \n\t\u3000 ", "error: " + kEmpty},
      {" \r\n" + kBom + kBom + kBom + "  \n", "error: " + kEmpty},
      // A mark after other white space inside the text stays.
      {kBom + " " + kBom, "servers " + kBom},
      {kBom + "https://panel.example/s", "subscription https://panel.example/s"},
      {"  HTTPS://Panel.Example/Sub/AbC%2F?T=1  ", "subscription HTTPS://Panel.Example/Sub/AbC%2F?T=1"},
      {"http://panel.example:8080/sub", "subscription http://panel.example:8080/sub"},
      {"https://[broken/sub", "error: подписка: ссылка на подписку некорректна"},
      {"https://", "error: подписка: ссылка на подписку некорректна"},
      {"happ://add/https://panel.example/sub#name", "subscription https://panel.example/sub"},
      {"CLASH://install-config?url=https%3A%2F%2Fpanel.example%2Fs%3Fa%3D1",
       "subscription https://panel.example/s?a=1"},
      {"sn://subscription?name=x", "error: подписка: внутри ссылки «sn://…» не нашлось адреса подписки"},
      {"SN://nothing", "error: подписка: внутри ссылки «sn://…» не нашлось адреса подписки"},
      {"happ://crypt3/abcdef",
       "error: подписка: зашифрованная ссылка Happ открывается только в самом Happ — скопируйте "
       "обычную ссылку на подписку (https://…)"},
      {kVless, "servers " + kVless},
      {"ss://YWVzLTI1Ni1nY206cGFzcw@s.example:8388#SS", "servers ss://YWVzLTI1Ni1nY206cGFzcw@s.example:8388#SS"},
      {"ftp://files.example/list", "servers ftp://files.example/list"},
      {"no-scheme-at-all", "servers no-scheme-at-all"},
      {"https://panel.example/sub\n" + kVless, "servers https://panel.example/sub\n" + kVless},
      {"https://panel.example/a b", "servers https://panel.example/a b"},
      {"\n" + kVless + "\n" + kTrojan + "\n\n", "servers " + kVless + "\n" + kTrojan},
  };
  for (const Case& c : cases) EXPECT_EQ(classified(c.text), c.expected) << c.text;
}

TEST(TrimmedLines, SplitsAtLineFeedsTrimsAndDropsEmptyLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(trimmed_lines("a\r\nb\n\n  c \t\r\n"), (Lines{"a", "b", "c"}));
  EXPECT_EQ(trimmed_lines("last without end"), (Lines{"last without end"}));
  EXPECT_EQ(trimmed_lines("\r\n\n \n"), Lines{});
  // A carriage return inside a line does not split it; at the end of a line it is trimmed as white
  // space.
  EXPECT_EQ(trimmed_lines("a\rb\n"), (Lines{"a\rb"}));
  // White space here includes Unicode characters such as the no-break space U+00A0 and the line
  // separator U+2028.
  EXPECT_EQ(trimmed_lines("\u00a0x\u2028\n"), (Lines{"x"}));
}

// "names: a, b; skipped N" or "error: <message>".
std::string servers(const std::string& text) {
  auto result = read_pasted_servers(text);
  if (!result) return "error: " + result.error().message();
  std::string out = "names:";
  for (const Profile& profile : result->profiles) out += " " + profile.name;
  return out + "; skipped " + std::to_string(result->skipped);
}

TEST(ReadPastedServers, OneLinkOrTheBodyReader) {
  // Shared by the inputs that hold no entry at all: comment lines, an empty JSON array and a lone
  // byte order mark.
  const std::string none_found =
      "error: не удалось разобрать ссылку на сервер: в тексте не нашлось ни одной ссылки на сервер";
  struct Case {
    std::string text;
    std::string expected;
  };
  // An address among links is counted as skipped and does not spoil the rest. When no entry can be
  // used, the error gives the count and the first reason: three unsupported links give 3 and
  // "wireguard". Base64 of the two links gives the same names as the plain text.
  const std::vector<Case> cases = {
      {kVless, "names: VLESS; skipped 0"},
      {kVless + "\n" + kTrojan, "names: VLESS Trojan; skipped 0"},
      {"https://panel.example/sub\n" + kVless, "names: VLESS; skipped 1"},
      {"wireguard://a@b:1\nsocks://c@d:2\ntuic://e@f:3",
       "error: не удалось разобрать ссылку на сервер: ни одна из ссылок не поддерживается (пропущено: 3; первая "
       "причина: протокол «wireguard» пока не поддерживается)"},
      {"# a comment\n// about https://panel.example", none_found},
      {"[]", none_found},
      {kBom, none_found},
      {encode_base64(kVless + "\n" + kTrojan + "\n"), "names: VLESS Trojan; skipped 0"},
      {"just some words", "error: подписка: не удалось распознать формат подписки"},
  };
  for (const Case& c : cases) EXPECT_EQ(servers(c.text), c.expected) << c.text;

  // A single bad link reports the link parser's own error.
  auto bad = read_pasted_servers("wireguard://a@b:1");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<errors::UnsupportedProtocol>()) << bad.error().message();
}

TEST(ReadPastedServers, AOneLineXrayDocumentWithAnAddressInsideReachesTheBodyReader) {
  // Each document is a single line with an https address inside, which must not make it pass for a
  // subscription address or a link. The forms are a compact object, one with spaces, an array
  // holding one object, and objects with a comment before or after. Adjacent raw literals are
  // joined, so no line break gets in.
  const std::string documents[] = {
      R"({"remarks":"DoH","dns":{"servers":["https://1.1.1.1/dns-query"]},"outbounds":[{"protocol":"trojan",)"
      R"("settings":{"servers":[{"address":"j.example","port":443,"password":"p"}]}}]})",
      R"({"remarks": "DoH", "dns": {"servers": ["https://dns.example/dns-query"]}, "outbounds": [{"protocol": )"
      R"("trojan", "settings": {"servers": [{"address": "j.example", "port": 443, "password": "p"}]}}]})",
      R"([{"remarks":"DoH","dns":{"servers":["https://1.1.1.1/dns-query"]},"outbounds":[{"protocol":"trojan",)"
      R"("settings":{"servers":[{"address":"j.example","port":443,"password":"p"}]}}]}])",
      // A comment before the brace, as Xray's example files have.
      R"(/* https://xtls.example/config */ {"remarks":"DoH","dns":{"servers":["https://1.1.1.1/dns-query"]},)"
      R"("outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"j.example","port":443,"password":"p"}]}}]})",
      // A hash comment after it.
      R"({"remarks":"DoH","dns":{"servers":["https://1.1.1.1/dns-query"]},"outbounds":[{"protocol":"trojan",)"
      R"("settings":{"servers":[{"address":"j.example","port":443,"password":"p"}]}}]} # from https://xtls.example)",
  };
  for (const std::string& document : documents) {
    auto classified_text = classify_pasted_text(document);
    ASSERT_TRUE(classified_text);
    ASSERT_TRUE(std::holds_alternative<PastedServers>(*classified_text));
    // The text handed on is the one the classifier returned and not the document, so this also
    // checks that classifying leaves it readable.
    auto result = read_pasted_servers(std::get<PastedServers>(*classified_text).text);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->profiles.size(), 1u);
    // The name comes from "remarks". A profile read from a document carries a template and has no
    // source link, since there was no link to keep.
    EXPECT_EQ(result->profiles.front().name, "DoH");
    EXPECT_TRUE(result->profiles.front().template_.has_value());
    EXPECT_FALSE(result->profiles.front().source_link.has_value());
  }
}

TEST(NewSubscription, StartsFromTheAddress) {
  const Subscription a = new_subscription("https://Panel.Example:8443/sub/TOKEN");
  const Subscription b = new_subscription("https://panel.example/sub");
  EXPECT_NE(a.id, b.id);
  // The name is the host in lower case without its port, while the url keeps the address exactly
  // as given.
  EXPECT_EQ(a.name, "panel.example");
  EXPECT_EQ(a.url, "https://Panel.Example:8443/sub/TOKEN");
  // Links format with json_probed unset is the state in which subscription_refresh_due finds a
  // probe owed, if provider configs are wanted.
  EXPECT_EQ(a.format, SubscriptionFormat::Links);
  EXPECT_FALSE(a.json_probed);
  EXPECT_FALSE(a.device_bound);
  // One check for all these optional fields: a single one that is set makes the expression true
  // and fails the test.
  EXPECT_FALSE(a.updated_at || a.last_attempt_at || a.refill_at || a.update_interval_hours || a.traffic ||
               a.support_url || a.web_page_url || a.announce || a.last_error);
  // An IPv6 host keeps its brackets here, unlike in the names that link_profile_name makes.
  EXPECT_EQ(new_subscription("http://[::1]:81/s").name, "[::1]");
}

}  // namespace
}  // namespace vpn_core
