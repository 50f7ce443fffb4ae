/*
 * Tests the way from a subscription address to a list of profiles against HTTP servers started by
 * the tests. subscription_request builds the request, request_subscription sends it and judges the
 * device limit, status and body size, and download_subscription parses the body and may ask for a
 * JSON variant at a second address. SubscriptionPanel gives the answer set for a path and records
 * the targets asked for, so the tests set answers before they download. RecordingRawPanel keeps
 * the raw request head for checks of header order and spelling.
 */
#include "core/import/subscription_download.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/text.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/raw_http_server.h"
#include "tests/support/lib/subscription_panel.h"
#include "tests/support/lib/tcp_ports.h"

namespace vpn_core {
namespace {

using orvane_test::PanelAnswer;
using orvane_test::SubscriptionPanel;

const std::string kServedVless = "vless://c2f3e4d5-0000-4000-8000-000000000001@v.example:8443?security=tls#VLESS";
const std::string kServedTrojan = "trojan://pass@t.example:443#Trojan";
// A provider document: one server with its whole configuration as the template.
const std::string kServedXrayDocument =
    R"({"remarks": "JSON", "outbounds": [{"protocol": "trojan", "settings": {"servers":
  [{"address": "j.example", "port": 443, "password": "p"}]}}]})";
// A bare outbound: a server without a template.
const std::string kBareOutbound =
    R"({"protocol": "trojan", "settings": {"servers": [{"address": "b.example", "port": 443, "password": "p"}]}})";

// The four values end up in x-hwid, x-device-os, x-device-model and x-ver-os, in this order; the
// header tests compare them literally.
const DeviceIdentity kDevice{"hwid-0123456789", "Windows", "PC", "10.0.19045"};

HttpClient direct_client() { return *build_http_client(std::nullopt); }

// With provider_configs left false the JSON variant is not asked for, so a test that uses the
// default sees one request for each download.
Result<DownloadedSubscription> download(const std::string& address, bool provider_configs = false) {
  return download_subscription(direct_client(), kDevice, address, provider_configs);
}

// Gives success a text of its own, so one comparison covers both outcomes and a mismatch prints
// the real error.
std::string error_of(const Result<DownloadedSubscription>& result) {
  return result ? "success" : result.error().message();
}

std::vector<std::string> names(const std::vector<Profile>& profiles) {
  std::vector<std::string> result;
  for (const Profile& profile : profiles) result.push_back(profile.name);
  return result;
}

// Header names in the order the request head carries them, lower-cased.
std::vector<std::string> header_names(const std::string& head) {
  std::vector<std::string> result;
  std::size_t line = head.find("\r\n") + 2;
  while (line < head.size()) {
    const auto end = head.find("\r\n", line);
    const std::string text = head.substr(line, end - line);
    if (text.empty()) break;
    result.push_back(ascii_lower(text.substr(0, text.find(':'))));
    line = end + 2;
  }
  return result;
}

std::string header_value(const std::string& head, const std::string& name) {
  // Only the head is lowered, so name has to be passed in lower case. The leading CRLF and the
  // colon tie the match to a whole header name at the start of a line, so x-hwid cannot match
  // inside another name or a value.
  const auto start = ascii_lower(head).find("\r\n" + name + ":");
  if (start == std::string::npos) return "<absent>";
  // The 3 covers the CRLF before the name and the colon after it. The offset was found in the
  // lowered copy but also holds for head, because lowering ASCII letters keeps the length; reading
  // from head keeps the value's own letter case.
  const auto value = start + name.size() + 3;
  return std::string(trim_whitespace(head.substr(value, head.find("\r\n", value) - value)));
}

// httplib keeps request headers in a sorted map, so the order on the wire is read from the raw request head.
struct RecordingRawPanel {
  // The mutex guards heads, which the server's handler fills and the test reads. Members are
  // destroyed in reverse order, so the server goes first, while the mutex and the list its handler
  // uses still exist; keep it declared last.
  std::mutex mutex;
  std::vector<std::string> heads;
  // The handler holds this, so the object must stay at its address; the mutex member already rules
  // out copies and moves. The answer is a valid one-link list, so the request itself succeeds and
  // only the head is of interest.
  orvane_test::RawHttpServer server{[this](const std::string& head) {
    std::lock_guard lock(mutex);
    heads.push_back(head);
    const std::string body = kServedVless + "\n";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }};
  std::string only_head() {
    std::lock_guard lock(mutex);
    // ASSERT_EQ would need a void function, so this is an EXPECT, and an empty string is returned
    // when no request came.
    EXPECT_EQ(heads.size(), 1u);
    return heads.empty() ? std::string() : heads.front();
  }
};

TEST(SubscriptionRequest, SendsTheDeviceHeadersInOrderAndTheAddressAsTyped) {
  RecordingRawPanel panel;
  // Mixed letter case, lower-case hex digits, escapes that are not needed (%7e, %41) and a plus
  // sign would all change if the address were decoded and encoded again on its way.
  const std::string address = panel.server.url("/Sub/A%2fB%7e?Token=Xy%41&b=c+d");
  auto result = request_subscription(direct_client(), kDevice, address);
  ASSERT_TRUE(result) << result.error().message();

  const std::string head = panel.only_head();
  EXPECT_TRUE(head.starts_with("GET /Sub/A%2fB%7e?Token=Xy%41&b=c+d HTTP/1.1\r\n")) << head;
  std::vector<std::string> device_headers;
  for (const std::string& name : header_names(head)) {
    // The HTTP library may add headers of its own, so the order is checked just among accept and
    // the x- names.
    if (name == "accept" || name.starts_with("x-")) device_headers.push_back(name);
  }
  EXPECT_EQ(device_headers,
            (std::vector<std::string>{"accept", "x-hwid", "x-device-os", "x-device-model", "x-ver-os"}));
  EXPECT_EQ(header_value(head, "accept"), "*/*");
  EXPECT_EQ(header_value(head, "x-hwid"), "hwid-0123456789");
  EXPECT_EQ(header_value(head, "x-device-os"), "Windows");
  EXPECT_EQ(header_value(head, "x-device-model"), "PC");
  EXPECT_EQ(header_value(head, "x-ver-os"), "10.0.19045");
}

TEST(SubscriptionRequest, LeavesOutTheWindowsVersionWhenUnknown) {
  RecordingRawPanel panel;
  DeviceIdentity device = kDevice;
  // An unknown version drops the header altogether instead of sending it empty; header_value tells
  // these apart by its <absent> result.
  device.os_version.reset();
  ASSERT_TRUE(request_subscription(direct_client(), device, panel.server.url("/sub")));
  const std::string head = panel.only_head();
  EXPECT_EQ(header_value(head, "x-ver-os"), "<absent>");
  EXPECT_EQ(header_value(head, "x-device-model"), "PC");
}

TEST(SubscriptionRequest, IsLimitedTo30SecondsAnd8MiB) {
  const HttpRequest request = subscription_request(kDevice, "https://panel.example/sub");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://panel.example/sub");
  EXPECT_EQ(request.time_limit, std::chrono::milliseconds(30000));
  EXPECT_EQ(request.body_cap, 8u * 1024 * 1024);
}

TEST(SubscriptionRequest, MapsStatusCodesToTheirTexts) {
  struct Case {
    int status;
    std::string error;
  };
  // 401 and 403 share a text, and so does the range 500 to 599, each with its code filled in. 404
  // and 429 have their own texts. Other codes outside 200 to 299 get the plain text with the
  // number, which is why 304 and 600 are listed next to the edges 299 and 599.
  const std::vector<Case> cases = {
      {401, "подписка: панель отказала в доступе (код 401) — проверьте, что подписка активна"},
      {403, "подписка: панель отказала в доступе (код 403) — проверьте, что подписка активна"},
      {404, "подписка: подписка не найдена (код 404) — проверьте ссылку или обратитесь к провайдеру"},
      {429, "подписка: слишком много запросов к панели — попробуйте через пару минут"},
      {500, "подписка: панель подписок временно недоступна (код 500)"},
      {502, "подписка: панель подписок временно недоступна (код 502)"},
      {599, "подписка: панель подписок временно недоступна (код 599)"},
      {418, "подписка: панель ответила кодом 418"},
      {400, "подписка: панель ответила кодом 400"},
      {304, "подписка: панель ответила кодом 304"},
      {600, "подписка: панель ответила кодом 600"},
      {201, "success"},
      {299, "success"},
  };
  SubscriptionPanel panel;
  for (const Case& c : cases) {
    const std::string path = "/s" + std::to_string(c.status);
    // The body is a usable link list for each status, so the status alone decides the outcome.
    panel.answer(path, {.status = c.status, .body = kServedVless + "\n"});
    auto result = request_subscription(direct_client(), kDevice, panel.url(path));
    EXPECT_EQ(result ? "success" : result.error().message(), c.error) << c.status;
    if (!result) {
      EXPECT_TRUE(result.error().is<errors::Subscription>());
    }
  }
}

TEST(SubscriptionRequest, TheDeviceLimitComesBeforeTheStatus) {
  struct Case {
    std::string name;
    PanelAnswer answer;
    bool refused;
  };
  // Either header refuses the answer when its value is the word true, in any letter case and with
  // spaces around it; 0 and truely do not count. On 200 this turns a good body into an error, and
  // on 404 and 500 the limit text replaces the one for the status.
  const std::vector<Case> cases = {
      {"limit TRUE on 200", {.headers = {{"x-hwid-limit", "TRUE "}}, .body = kServedVless}, true},
      {"limit on 404", {.status = 404, .headers = {{"x-hwid-limit", "true"}}}, true},
      {"max devices reached", {.headers = {{"X-Hwid-Max-Devices-Reached", "True"}}, .body = kServedVless}, true},
      {"reached on 500", {.status = 500, .headers = {{"x-hwid-max-devices-reached", " true"}}}, true},
      {"false",
       {.headers = {{"x-hwid-limit", "false"}, {"x-hwid-max-devices-reached", "0"}}, .body = kServedVless},
       false},
      {"not a word", {.headers = {{"x-hwid-limit", "truely"}}, .body = kServedVless}, false},
  };
  SubscriptionPanel panel;
  for (const Case& c : cases) {
    panel.answer("/sub", c.answer);
    auto result = request_subscription(direct_client(), kDevice, panel.url("/sub"));
    if (c.refused) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message(),
                "подписка: достигнут лимит устройств для этой подписки — отвяжите старое устройство в личном кабинете "
                "или у провайдера")
          << c.name;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(result) << c.name << ": " << result.error().message();
    }
  }
}

TEST(SubscriptionRequest, ReadsTheBodyUpTo8MiB) {
  constexpr std::size_t kLimit = 8 * 1024 * 1024;
  // A link list padded with a comment line to the exact size wanted.
  const auto body_of = [](std::size_t size) {
    std::string body = kServedVless + "\n#";
    // Padding lands behind the #, so the body remains one link and one long comment. The size must
    // exceed the link and these two characters, or resize would cut into the link.
    body.resize(size, 'x');
    return body;
  };
  const std::string too_large = "ошибка сети: ответ сервера больше допустимых 8 МБ";
  struct Case {
    std::size_t size;
    bool chunked;
    std::string outcome;
  };
  // The limit is inclusive: 8388608 bytes are read and one more is refused. A chunked answer does
  // not state its length in advance, so the cap has to hold while reading as well, with the same
  // error text.
  const std::vector<Case> cases = {
      {kLimit, false, "read"},
      {kLimit, true, "read"},
      {kLimit + 1, false, too_large},
      {kLimit + 1, true, too_large},
  };
  SubscriptionPanel panel;
  for (const Case& c : cases) {
    panel.answer("/big", {.body = body_of(c.size), .chunked = c.chunked});
    auto result = request_subscription(direct_client(), kDevice, panel.url("/big"));
    std::string outcome = result ? "read" : result.error().message();
    EXPECT_EQ(outcome, c.outcome) << c.size << (c.chunked ? " chunked" : " with length");
    if (result) {
      // An accepted body must arrive whole, not cut to the cap.
      EXPECT_EQ(result->body.size(), c.size);
    }
    if (!result) {
      EXPECT_TRUE(result.error().is<errors::Network>());
    }
  }

  // The status is judged before the body's size.
  for (const bool chunked : {false, true}) {
    panel.answer("/big", {.status = 404, .body = body_of(kLimit + 1), .chunked = chunked});
    auto result = request_subscription(direct_client(), kDevice, panel.url("/big"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "подписка: подписка не найдена (код 404) — проверьте ссылку или обратитесь к провайдеру");
  }
}

TEST(SubscriptionRequest, TransportFailuresAreNetworkErrors) {
  const orvane_test::ClosedPort closed;
  auto refused =
      request_subscription(direct_client(), kDevice, "http://127.0.0.1:" + std::to_string(closed.port()) + "/s");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::Network>());
  // Only the beginning is compared, as the rest of the message is not pinned here.
  EXPECT_TRUE(refused.error().message().starts_with("ошибка сети: не удалось установить соединение"))
      << refused.error().message();

  // A device header that would split the request head is refused before anything is sent.
  RecordingRawPanel panel;
  DeviceIdentity bad = kDevice;
  bad.hwid = "line\r\nInjected: 1";
  auto invalid_header = request_subscription(direct_client(), bad, panel.server.url("/s"));
  ASSERT_FALSE(invalid_header);
  EXPECT_TRUE(invalid_header.error().is<errors::Network>()) << invalid_header.error().message();
  // No connection at all shows that the refusal came before the request went out, not from the
  // panel's answer.
  EXPECT_EQ(panel.server.connections(), 0);
}

TEST(SubscriptionRequest, KeepsThePanelsHeadersAsMetadata) {
  SubscriptionPanel panel;
  panel.answer("/sub", {.headers = {{"profile-title", "Мой VPN"},
                                    {"subscription-userinfo", "upload=1; download=2; total=30; expire=1700000000"},
                                    {"profile-update-interval", "6"},
                                    {"announce", "скоро продление"}},
                        .body = kServedVless});
  auto result = request_subscription(direct_client(), kDevice, panel.url("/sub"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->metadata.title, "Мой VPN");
  EXPECT_EQ(result->metadata.update_interval_hours, 6u);
  EXPECT_EQ(result->metadata.announce, "скоро продление");
  ASSERT_TRUE(result->metadata.traffic);
  EXPECT_EQ(result->metadata.traffic->total, 30u);
  // The body is handed on as received; parsing it into profiles is the task of
  // download_subscription.
  EXPECT_EQ(result->body, kServedVless);
}

TEST(JsonProbeAddress, ReplacesThePathAndKeepsQueryAndFragment) {
  struct Case {
    std::string address;
    std::optional<std::string> probe;
  };
  // Slashes at the end of the path are dropped before /json is added: /sub/abc// becomes
  // /sub/abc/json, not /sub/abc///json. There is no probe address for an empty path, for a path
  // that already ends in /json or -json, or for anything but http and https. A bare json ending is
  // not enough, so /abjson still gets one.
  const std::vector<Case> cases = {
      {"https://p.example/sub/abc", "https://p.example/sub/abc/json"},
      {"https://p.example/sub/abc/", "https://p.example/sub/abc/json"},
      {"https://p.example/sub/abc//", "https://p.example/sub/abc/json"},
      {"https://p.example/sub/abc?token=1&x=2#top", "https://p.example/sub/abc/json?token=1&x=2#top"},
      {"http://p.example:8080/s", "http://p.example:8080/s/json"},
      {"https://p.example/", std::nullopt},
      {"https://p.example", std::nullopt},
      {"https://p.example/?token=1", std::nullopt},
      {"https://p.example/sub/json", std::nullopt},
      {"https://p.example/sub/json/", std::nullopt},
      {"https://p.example/sub-json", std::nullopt},
      {"https://p.example/json", std::nullopt},
      {"https://p.example/abjson", "https://p.example/abjson/json"},
      {"ftp://p.example/sub", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(json_probe_address(c.address), c.probe) << c.address;
}

TEST(DownloadSubscription, ProbesTheJsonVariantAndTakesItOnlyWithTemplates) {
  SubscriptionPanel panel;
  panel.answer("/sub/abc",
               {.headers = {{"profile-title", "Links"}}, .body = kServedVless + "\n" + kServedTrojan + "\n"});
  // The document gives one profile with a template and the 5 is an entry that cannot be read, so
  // this answer alone accounts for a skipped count of 1.
  panel.answer("/sub/abc/json", {.headers = {{"profile-title", "Probe"}}, .body = "[" + kServedXrayDocument + ", 5]"});

  auto result = download(panel.url("/sub/abc?token=t1"), true);
  ASSERT_TRUE(result) << result.error().message();
  // The given address is asked first and the variant second, with the token carried over in the
  // query.
  EXPECT_EQ(panel.targets(), (std::vector<std::string>{"/sub/abc?token=t1", "/sub/abc/json?token=t1"}));
  EXPECT_EQ(names(result->profiles), std::vector<std::string>{"JSON"});
  EXPECT_TRUE(result->profiles.front().template_.has_value());
  EXPECT_EQ(result->skipped, 1u);  // the probe's count replaces the first one
  EXPECT_EQ(result->format, SubscriptionFormat::XrayJson);
  EXPECT_TRUE(result->json_probed);
  EXPECT_EQ(result->metadata.title, "Links");  // the probe's headers are never used

  // A variant without templates leaves the link list standing.
  panel.answer("/sub/abc/json", {.body = "[" + kBareOutbound + "]"});
  result = download(panel.url("/sub/abc"), true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(names(result->profiles), (std::vector<std::string>{"VLESS", "Trojan"}));
  EXPECT_EQ(result->format, SubscriptionFormat::Links);
  // The flag records that the question was settled, not that the variant was used: it is true
  // although the link list was kept.
  EXPECT_TRUE(result->json_probed);
}

TEST(DownloadSubscription, AFailedProbeKeepsTheFirstAnswer) {
  orvane_test::LogCapture log("vpn_core::subscription");
  // The local variable log does not hide the namespace here, because a name before :: is looked up
  // only among namespaces, types and templates.
  log::reload_directives();
  SubscriptionPanel panel;
  panel.answer("/sub", {.body = kServedVless});
  panel.answer("/sub/json", {.status = 404});
  auto result = download(panel.url("/sub"), true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(names(result->profiles), std::vector<std::string>{"VLESS"});
  EXPECT_EQ(result->format, SubscriptionFormat::Links);
  // Two targets prove that the probe was sent and failed, rather than left out.
  EXPECT_EQ(panel.targets().size(), 2u);

  // This time the probe succeeds as a request and fails as a body, since HTML is refused by the
  // parser; the links already read must survive that too.
  panel.answer("/sub/json", {.body = "<html>panel page</html>"});
  result = download(panel.url("/sub"), true);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(names(result->profiles), std::vector<std::string>{"VLESS"});
}

TEST(DownloadSubscription, ProbesOnlyWhenAskedAndWhenThePathAllows) {
  struct Case {
    std::string path;
    bool provider_configs;
    std::string body;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"/sub", false, kServedVless, 1},        // setting off
      {"/sub/json", true, kServedVless, 1},    // already the JSON variant
      {"/", true, kServedVless, 1},            // no path to extend
      {"/doc", true, kServedXrayDocument, 1},  // templates already
      {"/sub", true, kServedVless, 2},
  };
  for (const Case& c : cases) {
    // A new panel for each case keeps targets() to the requests of that case.
    SubscriptionPanel panel;
    panel.answer(c.path, {.body = c.body});
    auto result = download(panel.url(c.path), c.provider_configs);
    ASSERT_TRUE(result) << c.path << ": " << result.error().message();
    EXPECT_EQ(panel.targets().size(), c.requests) << c.path;
    // json_probed follows the setting even in the rows with a single request, where the address or
    // the templates already present made a probe pointless.
    EXPECT_EQ(result->json_probed, c.provider_configs) << c.path;
  }
}

TEST(DownloadSubscription, NoServersSaysSoWithSkippedCountAndAnnounce) {
  struct Case {
    PanelAnswer answer;
    std::string error;
  };
  const std::string base = "подписка: в подписке нет ни одного поддерживаемого сервера";
  // The text is built in parts: the base, then the skipped count with the first refusal, then the
  // provider's message, each added only when there is something to say. Two refused links are
  // introduced as the first reason and one as the reason; the # note line is not counted. A plain
  // and a base64 announcement end up in the same place.
  const std::vector<Case> cases = {
      {{.body = "  \n "}, base},
      {{.headers = {{"announce", "Оплатите подписку"}}, .body = ""},
       base + ". Сообщение провайдера: Оплатите подписку"},
      {{.body = "wireguard://a@b:1\nsocks://c@d:2\n# note\n"},
       base + " (пропущено записей: 2; первая причина: протокол «wireguard» пока не поддерживается)"},
      {{.headers = {{"announce", "base64:0J/RgNC40LLQtdGC"}}, .body = "tuic://x@y:3"},
       base + " (пропущено записей: 1; причина: протокол «tuic» пока не поддерживается). Сообщение провайдера: "
              "Привет"},
      {{.body = "[]"}, base},
  };
  SubscriptionPanel panel;
  for (const Case& c : cases) {
    panel.answer("/sub", c.answer);
    auto result = download(panel.url("/sub"));
    EXPECT_EQ(error_of(result), c.error);
    if (!result) {
      EXPECT_TRUE(result.error().is<errors::Subscription>());
    }
  }
}

TEST(DownloadSubscription, ABodyOfOneRefusedEntryAnswersWithThatEntrysRefusal) {
  struct Case {
    std::string body;
    bool provider_configs;
    std::string error;
    CoreErrorKind kind;
  };
  // With a single refused entry and no announcement, the entry's own error and kind are returned
  // without the text about no servers. The tuic row of the test before has one entry as well, but
  // its announcement calls for the longer text. Comment lines do not count as entries, so the
  // socks body is still a body of one.
  const std::vector<Case> cases = {
      {"socks://c@d:2\n# note\n", false, "протокол «socks» пока не поддерживается", CoreErrorKind::UnsupportedProtocol},
      {R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"port":443,"password":"p"}]}}]})", false,
       "не удалось разобрать ссылку на сервер: не указан адрес сервера", CoreErrorKind::ProfileParse},
      // The JSON variant the probe asks for does not answer (404): the first body's refusal stands.
      {"vless://u@v.example#no-port", true, "не удалось разобрать ссылку на сервер: в ссылке не указан порт",
       CoreErrorKind::ProfileParse},
  };
  SubscriptionPanel panel;
  for (const Case& c : cases) {
    panel.answer("/sub", {.body = c.body});
    auto result = download(panel.url("/sub"), c.provider_configs);
    EXPECT_EQ(error_of(result), c.error) << c.body;
    if (!result) {
      EXPECT_EQ(result.error().kind(), c.kind) << c.body;
    }
  }
}

TEST(DownloadSubscription, BodyRefusalsPassThrough) {
  SubscriptionPanel panel;
  panel.answer("/sub", {.body = "<!DOCTYPE html><html></html>"});
  // The parser's error arrives unchanged, with nothing about missing servers or skipped entries
  // added.
  EXPECT_EQ(error_of(download(panel.url("/sub"))),
            "подписка: по ссылке открылась веб-страница, а не подписка — скопируйте ссылку на подписку из личного "
            "кабинета или бота провайдера");
}

}  // namespace
}  // namespace vpn_core
