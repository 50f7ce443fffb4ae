// What no written Xray document may hand the core: values it would take from the machine's environment, servers at
// the program's own inbounds or at an address the core and Go's dialler read apart, and a statistics outbound that the
// document's routing could reach.
#include <gtest/gtest.h>

#include <string>

#include "core/connection/outside_document/environment_values.h"
#include "core/connection/outside_document/observatory_probes.h"
#include "core/connection/outside_document/own_inbound_servers.h"
#include "core/connection/outside_document/readable_servers.h"
#include "core/connection/outside_document/statistics_outbound.h"
#include "tests/support/lib/log_capture.h"

namespace vpn_core {
namespace {

// The prefix counts only in lower case and at the start of a comma-separated piece, after spaces
// and no-break spaces are skipped. So "443,env:PORT" is read from the environment, while
// "domain:env:x" and "1-env:PORT" are not, because other characters stand before the prefix. A
// bare "env:" counts too, with no name after it.
TEST(WrittenValues, TheCoreTakesTextsFromTheEnvironmentByItsOwnPrefix) {
  struct Case {
    const char* text;
    bool from_environment;
  };
  const Case cases[] = {
      {"env:USERNAME", true},        {"env:", true},      {"443,env:PORT", true},
      {"443, \u00a0env:PORT", true}, {" env:PORT", true}, {"ENV:USERNAME", false},
      {"Env:USERNAME", false},       {"en v:X", false},   {"domain:env:x", false},
      {"1-env:PORT", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reads_environment(c.text), c.from_environment) << c.text;
}

TEST(WrittenValues, AServerAtTheOwnSocksOrHttpPortIsRefusedWhereverTheCoreReadsIt) {
  CoreSettings settings;
  settings.socks_port = 10808;
  settings.http_port = 10809;
  struct Case {
    const char* what;
    const char* document;
    bool refused;
  };
  const Case cases[] = {
      {"a vnext entry", R"({"outbounds": [{"protocol": "vmess", "settings": {"vnext": [
           {"address": "203.0.113.1", "port": 443}, {"address": "127.0.0.1", "port": 10808}]}}]})",
       true},
      {"the flat settings beside a vnext list", R"({"outbounds": [{"protocol": "vless", "settings": {
           "address": "localhost.", "port": 10809, "vnext": [{"address": "203.0.113.1", "port": 443}]}}]})",
       true},
      {"the port in the address", R"({"outbounds": [{"protocol": "wireguard", "settings": {"peers": [
           {"endpoint": "[::1]:10808"}]}}]})",
       true},
      {"a port text", R"({"outbounds": [{"protocol": "SOCKS", "settings": {"servers": [
           {"address": "0.0.0.0", "port": "10808"}]}}]})",
       true},
      {"a name that dns.hosts sends to loopback", R"({"dns": {"hosts": {"s.example": ["203.0.113.1", "127.0.0.1"]}},
           "outbounds": [{"protocol": "trojan", "settings": {"servers": [{"address": "s.example", "port": 10809}]}}]})",
       true},
      {"a name whose parent a domain key of dns.hosts sends to localhost", R"({"dns": {"hosts": {
           "domain:Example": "LOCALHOST"}},
           "outbounds": [{"protocol": "trojan", "settings": {"servers": [{"address": "s.example", "port": 10808}]}}]})",
       true},
      {"a name under localhost", R"({"outbounds": [{"protocol": "http", "settings": {"servers": [
           {"address": "proxy.LocalHost", "port": 10808}]}}]})",
       true},
      {"the user's own proxy on another port", R"({"outbounds": [{"protocol": "socks", "settings": {"servers": [
           {"address": "127.0.0.1", "port": 1080}]}}]})",
       false},
      {"a private address on the program's port", R"({"outbounds": [{"protocol": "socks", "settings": {"servers": [
           {"address": "192.168.1.2", "port": 10808}]}}]})",
       false},
      {"a freedom outbound is no server", R"({"outbounds": [{"protocol": "freedom", "settings": {
           "address": "127.0.0.1", "port": 10808}}]})",
       false},
      {"a name elsewhere in dns.hosts", R"({"dns": {"hosts": {"other.example": "127.0.0.1"}},
           "outbounds": [{"protocol": "trojan", "settings": {"servers": [{"address": "s.example", "port": 10809}]}}]})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = refuse_servers_at_own_inbounds(Json::parse(c.document), settings);
    EXPECT_EQ(!checked, c.refused);
    // error() may be read only on a refusal, so the kind is checked under this condition; a wrong
    // pass is already reported by the comparison above.
    if (!checked) {
      EXPECT_TRUE(checked.error().is<errors::UnusableProfile>());
    }
  }
}

TEST(WrittenValues, AServerTheCoreAndGosDiallerReadApartIsRefusedWhereverTheCoreReadsIt) {
  struct Case {
    const char* what;
    const char* document;
    // The host the refusal names; none: the document passes.
    const char* refused = nullptr;
    // The noun that opens the message. Rows about a download leg override it, since the refusal
    // then concerns the leg's address and not the server's.
    const char* what_is_refused = "адрес сервера";
  };
  const Case cases[] = {
      {"a zoned address in two pairs of brackets", R"({"outbounds": [{"protocol": "vless", "settings": {"vnext": [
           {"address": "[[::ffff:127.0.0.1%x]]", "port": 10808}]}}]})",
       "[::ffff:127.0.0.1%x]"},
      {"a second vnext entry with a zone", R"({"outbounds": [{"protocol": "vmess", "settings": {"vnext": [
           {"address": "203.0.113.1", "port": 443}, {"address": "[::1%lo]", "port": 443}]}}]})",
       "::1%lo"},
      {"the flat settings beside a vnext list", R"({"outbounds": [{"protocol": "trojan", "settings": {
           "address": "s .example", "port": 443, "servers": [{"address": "203.0.113.1", "port": 443}]}}]})",
       "s .example"},
      {"a WireGuard peer", R"({"outbounds": [{"protocol": "WireGuard", "settings": {"peers": [
           {"endpoint": "[fe80::1%eth0]:51820"}]}}]})",
       "fe80::1%eth0"},
      {"a name with a slash", R"({"outbounds": [{"protocol": "SOCKS", "settings": {"servers": [
           {"address": "s.example/x", "port": "1080"}]}}]})",
       "s.example/x"},
      {"a download leg with a zone", R"({"outbounds": [{"protocol": "vless", "streamSettings": {"xhttpSettings": {
           "extra": {"downloadSettings": {"address": "[[::ffff:127.0.0.1%x]]", "port": 443}}}}}]})",
       "[::ffff:127.0.0.1%x]", "адрес загрузки XHTTP"},
      {"a leg inside a leg, of a freedom outbound too", R"({"outbounds": [{"protocol": "freedom", "streamSettings": {
           "splithttpSettings": {"downloadSettings": {"address": "203.0.113.9", "xhttpSettings": {"DownloadSettings":
           {"address": "d .example"}}}}}}]})",
       "d .example", "адрес загрузки XHTTP"},
      {"an IP address, a name and a name with a final dot, and legs at them",
       R"({"outbounds": [{"protocol": "http", "settings": {"servers": [{"address": "[2001:db8::1]", "port": 443},
           {"address": "s_1.example", "port": 443}, {"address": " s.example. ", "port": 443}]},
           "streamSettings": {"xhttpSettings": {"downloadSettings": {"address": "d.example.", "port": 443,
           "xhttpSettings": {"downloadSettings": {"address": "[2001:db8::2]"}}}}}}]})"},
      {"a freedom outbound is no server", R"({"outbounds": [{"protocol": "freedom", "settings": {
           "address": "[::1%lo]", "port": 443}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = refuse_unreadable_servers(Json::parse(c.document));
    // A row without an expected host must pass. The message streamed below is evaluated only when
    // that expectation fails, so error() is not touched on success.
    if (!c.refused) {
      EXPECT_TRUE(checked) << checked.error().message();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().is<errors::UnusableProfile>());
    EXPECT_EQ(checked.error().message(), std::string(c.what_is_refused) + " «" + c.refused +
                                             "» ядро не сможет прочитать как IP-адрес или имя — такой профиль не "
                                             "запускается");
  }
}

// The tag starts out as "metrics" and changes when a text of the document equals or begins it. In
// these rows the last character of the clashing text then becomes "!": "metrics" gives "metric!",
// "me" gives "m!" and "m" gives "!". With "!" and the quotation mark taken as well, "#" follows.
// "metricsX" is longer than the tag and "Metrics" differs in case, so neither clashes.
TEST(WrittenValues, TheStatisticsTagIsOneNoTextOfTheDocumentEqualsOrBegins) {
  struct Case {
    const char* document;
    const char* tag;
  };
  // A selector may be a plain string, which is split at commas: "proxy,m" holds the prefix "m".
  const Case cases[] = {
      {R"({"outbounds": [{"tag": "proxy"}]})", "metrics"},
      {R"({"outbounds": [{"tag": "metrics"}]})", "metric!"},
      {R"({"routing": {"balancers": [{"selector": ["me"]}]}})", "m!"},
      {R"({"routing": {"balancers": [{"selector": "proxy,m"}]}})", "!"},
      {R"({"routing": {"rules": [{"outboundTag": "m"}, {"outboundTag": "!"}, {"outboundTag": "\""}]}})", "#"},
      {R"({"routing": {"balancers": [{"selector": ["metricsX"], "fallbackTag": "Metrics"}]}})", "metrics"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(private_statistics_tag(Json::parse(c.document)), std::string(c.tag)) << c.document;
  }
}

TEST(WrittenValues, ASelectorOfEveryTagBecomesTheTagsWithinTheAllowance) {
  // The five outbounds give the list a, b: the second "a" is a duplicate, and the empty and the
  // missing tag are dropped. An empty selector entry begins every tag, so it is what triggers the
  // rewrite. ",x" splits into an empty entry and "x" and becomes an array, whereas "x" and ["x"]
  // keep their form.
  Json document = Json::parse(R"({"outbounds": [{"tag": "a"}, {"tag": "b"}, {"tag": "a"}, {"tag": ""}, {}],
      "routing": {"balancers": [{"selector": ["x", ""]}, {"selector": ",x"}, {"selector": "x"}, {"selector": ["x"]}]}})");
  ASSERT_TRUE(spell_out_selectors_of_every_tag(document));
  EXPECT_EQ(document.at("routing").at("balancers"), Json::parse(R"([{"selector": ["a", "b"]}, {"selector": ["a", "b"]},
      {"selector": "x"}, {"selector": ["x"]}])"));

  // Every balancer of every tag repeats the whole list: past three times the document's size it is refused.
  Json wide = Json::object();
  // Each of the 400 balancers would receive 400 tags of at least 26 characters, over four million
  // characters in all, against a document of less than 30,000.
  for (int i = 0; i < 400; ++i) {
    wide["outbounds"].push_back({{"tag", "outbound-with-a-long-tag-" + std::to_string(i)}});
    wide["routing"]["balancers"].push_back({{"selector", Json::array({""})}});
  }
  const auto refused = spell_out_selectors_of_every_tag(wide);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::UnusableProfile>());
}

// An interval of exactly one second is kept; a shorter or negative one, one without a unit and one
// that is not a string become 10s. Keys are matched in any letter case and keep their spelling. A
// probe URL with the port "80a" and one that is the number 5 are removed, and neither leaves a
// message in this log.
TEST(WrittenValues, ObservatoryProbesTheCoreWouldDieOnOrRepeatWithoutPauseAreMended) {
  struct Case {
    const char* observatory;
    const char* written;
    const char* warning;
  };
  const char* raised =
      "конфиг провайдера: интервал проверки серверов меньше секунды или не читается ядром, поставлен 10s: ";
  // Several mended keys share one warning, in character order: "PROBEINTERVAL" is named before
  // "probeInterval" although the document has them the other way round.
  const Case cases[] = {
      {R"({"probeURL": "http://example.com:8080/path?q=1", "probeInterval": "30s"})",
       R"({"probeURL": "http://example.com:8080/path?q=1", "probeInterval": "30s"})", nullptr},
      {R"({"probeInterval": "1s", "ProbeURL": "HTTPS://probe.example"})",
       R"({"probeInterval": "1s", "ProbeURL": "HTTPS://probe.example"})", nullptr},
      {R"({"probeURL": "http://example.com:80a/", "probeurl": 5})", "{}", nullptr},
      {R"({"probeInterval": "999ms"})", R"({"probeInterval": "10s"})", "observatory.probeInterval"},
      {R"({"probeInterval": "-1s", "PROBEINTERVAL": "1ns"})", R"({"probeInterval": "10s", "PROBEINTERVAL": "10s"})",
       "observatory.PROBEINTERVAL, observatory.probeInterval"},
      {R"({"probeInterval": 30})", R"({"probeInterval": "10s"})", "observatory.probeInterval"},
      {R"({"probeInterval": "30"})", R"({"probeInterval": "10s"})", "observatory.probeInterval"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.observatory);
    // A fresh capture for each row keeps out the messages of earlier rows; it has to exist before
    // keep_probes_sound runs.
    orvane_test::LogCapture log("vpn_core::xray_config");
    Json document = {{"observatory", Json::parse(c.observatory)}};
    RemovedKeys removed;
    keep_probes_sound(document, removed);
    EXPECT_EQ(document.at("observatory"), Json::parse(c.written));
    EXPECT_EQ(log.messages(),
              c.warning ? std::vector<std::string>{raised + std::string(c.warning)} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vpn_core
