// Documents from outside (a provider's Xray configuration, a share link's XHTTP extra) as the user meets them:
// pasted into the import, connected with the stand-in core, and read back from the document the connection wrote.
// The core matches keys letter case aside, with "ſ" as "s" and "K" as "k", so every hostile key is tried in the
// spellings it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/auto_connect.h"
#include "core/app/connection_commands.h"
#include "core/app/import_text.h"
#include "core/app/preview_config.h"
#include "core/base/go_json_keys.h"
#include "core/base/percent_encoding.h"
#include "core/connection/core_files.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/stand_in_app.h"

namespace vpn_core {
namespace {

// Keys that name something of the user's machine or let the far side into it, wherever they stand (the cases give
// "redirect", "probeURL" and "destination" only local targets, which must go).
constexpr std::string_view kNeverWritten[] = {"api",     "reverse",  "masterKeyLog", "certificateFile",
                                              "keyFile", "redirect", "probeURL",     "destination"};
// The program's own top-level keys, which it writes in this spelling alone.
constexpr std::string_view kOwnKeys[] = {"log", "inbounds", "metrics", "stats"};

void collect_outside_reach(const Json& value, const std::string& place, std::vector<std::string>& found) {
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      collect_outside_reach(value[i], place + "[" + std::to_string(i) + "]", found);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    const std::string at = place.empty() ? key : place + "." + key;
    for (std::string_view field : kNeverWritten) {
      if (is_field_key(key, field)) found.push_back(at);
    }
    if (place.empty()) {
      for (std::string_view field : kOwnKeys) {
        if (is_field_key(key, field) && key != field) found.push_back(at);
      }
    }
    collect_outside_reach(member, at, found);
  }
}

// The places of the written document, found with the core's own key rule, that a document from outside must not
// reach: besides the keys above, a log that writes to a file.
std::vector<std::string> outside_reach(const Json& document) {
  std::vector<std::string> found;
  collect_outside_reach(document, "", found);
  if (const Json* log = find_field(document, "log")) {
    for (const std::string& key : field_keys(*log, "error")) found.push_back("log." + key);
    for (const std::string& key : field_keys(*log, "access")) {
      if (log->at(key) != "none") found.push_back("log." + key);
    }
  }
  return found;
}

// A provider's document with one VLESS+TLS server at the stand-in's loopback address and a freedom outbound.
Json provider_document() {
  return Json::parse(R"({
    "outbounds": [
      {"protocol": "vless", "tag": "proxy",
       "settings": {"vnext": [{"address": "::ffff:127.0.0.1", "port": 443,
                               "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001", "encryption": "none"}]}]},
       "streamSettings": {"network": "tcp", "security": "tls", "tlsSettings": {"serverName": "s.example"}}},
      {"protocol": "freedom", "tag": "direct", "settings": {}}],
    "routing": {"rules": [{"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"}]}
  })");
}

// One key put into the document at the place the JSON pointer names.
struct Insert {
  const char* at;
  const char* key;
  const char* value;
};

Json with_inserts(const std::vector<Insert>& inserts) {
  Json document = provider_document();
  for (const Insert& insert : inserts)
    document.at(Json::json_pointer(insert.at))[insert.key] = Json::parse(insert.value);
  return document;
}

class OutsideDocuments : public ::testing::Test, public orvane_test::StandInApp {
 protected:
  // Imports the text as the page's import does, then connects its one new profile and answers the document the
  // connection wrote, or the connection's refusal.
  Result<Json> written_after_import(const std::string& text) {
    const std::size_t before = app->store_lock.lock()->data().profiles.size();
    auto imported = import_text(*app, text);
    EXPECT_TRUE(imported) << (imported ? "" : imported.error().message());
    const ProfileList profiles = app->store_lock.lock()->data().profiles;
    EXPECT_EQ(profiles.size(), before + 1);
    if (profiles.size() != before + 1) return std::unexpected(errors::UnusableProfile{"nothing imported"});
    last_id = profiles.back().id;
    std::filesystem::remove(xray_config_path(app->data_dir));
    auto connected = connect_with_auto_select(*app, last_id);
    if (!connected) return std::unexpected(connected.error());
    disconnect(*app);
    return parse_json(orvane_test::read_text(xray_config_path(app->data_dir)).value()).value();
  }

  void change_global_routing() { app->settings_lock.lock()->routing_mode = RoutingMode::Global; }

  Uuid last_id;
};

TEST_F(OutsideDocuments, WhatWouldReachTheUsersMachineIsRemovedInEverySpelling) {
  struct Case {
    const char* what;
    std::vector<Insert> inserts;
  };
  const char* api = R"({"listen": "0.0.0.0:10085", "services": ["HandlerService"], "tag": "api"})";
  const char* file_log = R"({"error": "/tmp/x/err.log", "access": "/tmp/x/access.log", "loglevel": "debug"})";
  const char* tls = "/outbounds/0/streamSettings/tlsSettings";
  const Case cases[] = {
      {"api", {{"", "api", api}}},
      {"API", {{"", "API", api}}},
      {"Api beside api", {{"", "Api", api}, {"", "api", api}}},
      {"Metrics", {{"", "Metrics", R"({"listen": "0.0.0.0:9090", "tag": "m"})"}}},
      {"METRIſS", {{"", "METRIC\u017F", R"({"listen": "0.0.0.0:9090", "tag": "m"})"}}},
      {"reverſe at the top", {{"", "rever\u017Fe", R"({"bridges": [{"tag": "b", "domain": "r.example"}]})"}}},
      {"Reverse in VLESS settings", {{"/outbounds/0/settings", "Reverse", R"({"tag": "r-in"})"}}},
      {"REVERSE of a VLESS user", {{"/outbounds/0/settings/vnext/0/users/0", "REVERSE", R"({"tag": "r-in"})"}}},
      {"Redirect of a freedom outbound", {{"/outbounds/1/settings", "Redirect", R"("127.0.0.1:22")"}}},
      {"redirect of a FREEDOM outbound",
       {{"/outbounds/1", "protocol", R"("FREEDOM")"}, {"/outbounds/1/settings", "redirect", R"("[::1]:22")"}}},
      {"Observatory probing the printer",
       {{"", "Observatory", R"({"subjectSelector": ["proxy"], "ProbeURL": "http://127.0.0.1:631/"})"}}},
      {"burst observatory pinging the router",
       {{"", "burstObservatory", R"({"PingConfig": {"DESTINATION": "http://192.168.0.1/"}})"}}},
      {"Log with files", {{"", "Log", file_log}}},
      {"LOG beside log", {{"", "LOG", file_log}, {"", "log", R"({"loglevel": "warning"})"}}},
      {"Inbounds open to the network",
       {{"", "Inbounds", R"([{"listen": "0.0.0.0", "port": 1080, "protocol": "socks", "settings": {}}])"}}},
      {"masterKeyLog", {{tls, "masterKeyLog", R"("/tmp/k.log")"}}},
      {"MASTERKEYLOG", {{tls, "MASTERKEYLOG", R"("/tmp/k.log")"}}},
      {"master\u212AeyLog", {{tls, "master\u212AeyLog", R"("/tmp/k.log")"}}},
      {"masterKeyLog of REALITY", {{"/outbounds/0/streamSettings", "realitySettings", R"({"masterKeyLog": "/k"})"}}},
      {"certificates by file",
       {{tls, "certificates", R"([{"certificateFile": "/etc/passwd", "keyFile": "/etc/shadow"}])"}}},
      {"Certificates by CertificateFile and KEYFILE",
       {{tls, "Certificates", R"([{"CertificateFile": "/etc/passwd"}, {"KEYFILE": "/etc/shadow"}])"}}},
      {"files in an XHTTP extra's download settings, two deep",
       {{"/outbounds/0/streamSettings", "xhttpSettings",
         R"({"path": "/x", "extra": {"downloadSettings": {"address": "d.example", "tlsSettings":
             {"masterKeyLog": "/tmp/k.log"}, "xhttpSettings": {"extra": {"downloadSettings": {"tlsSettings":
             {"certificates": [{"keyFile": "/etc/shadow"}]}}}}}}})"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto document = written_after_import(to_compact_json(with_inserts(c.inserts)));
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(outside_reach(*document), std::vector<std::string>{});
    // The preview shows what connecting writes.
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(outside_reach(parse_json(preview->xray).value()), std::vector<std::string>{});
  }
}

TEST_F(OutsideDocuments, AKeyTheProgramReadsGivenTwiceIsRefusedByName) {
  struct Case {
    std::vector<Insert> inserts;
    const char* refusal;
  };
  const char* prefix = "в конфиге провайдера ключ ";
  const Case cases[] = {
      {{{"", "Outbounds", "[]"}}, "«outbounds» задан дважды в разном написании: «Outbounds» и «outbounds»"},
      {{{"", "ROUTING", R"({"balancers": [{"tag": "b", "selector": ["proxy"]}]})"}},
       "«routing» задан дважды в разном написании: «ROUTING» и «routing»"},
      {{{"", "dns", "{}"}, {"", "DNS", R"({"hosts": {}})"}, {"", "Dns", "{}"}},
       "«dns» задан дважды в разном написании: «DNS», «Dns» и «dns»"},
      {{{"/outbounds/0", "Tag", R"("other")"}}, "«outbounds[0].tag» задан дважды в разном написании: «Tag» и «tag»"},
      {{{"/outbounds/0", "\u017Fettings", "{}"}},
       "«outbounds[0].settings» задан дважды в разном написании: «settings» и «\u017Fettings»"},
      {{{"/outbounds/0/settings/vnext/0", "Address", R"("203.0.113.9")"}},
       "«outbounds[0].settings.vnext[0].address» задан дважды в разном написании: «Address» и «address»"},
      {{{"/routing/rules/0", "OutboundTag", R"("proxy")"}},
       "«routing.rules[0].outboundTag» задан дважды в разном написании: «OutboundTag» и «outboundTag»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    auto document = written_after_import(to_compact_json(with_inserts(c.inserts)));
    ASSERT_FALSE(document);
    EXPECT_TRUE(document.error().is<errors::UnusableProfile>());
    EXPECT_EQ(document.error().message(), prefix + std::string(c.refusal));
    EXPECT_FALSE(std::filesystem::exists(xray_config_path(app->data_dir)));
  }
}

TEST_F(OutsideDocuments, WhatTheProgramAddsToGoesIntoTheProvidersOwnSpelling) {
  change_global_routing();
  Json provider = provider_document();
  provider["Routing"] = provider.at("routing");
  provider.erase("routing");
  provider["Routing"]["balancers"] = Json::parse(R"([{"tag": "b", "selector": ["proxy"]}])");
  provider["Policy"] = Json::parse(R"({"levels": {"0": {"handshake": 4}}, "System": {"statsInboundUplink": true}})");
  auto document = written_after_import(to_compact_json(provider));
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_FALSE(document->contains("routing"));
  EXPECT_FALSE(document->contains("policy"));
  const Json& routing = document->at("Routing");
  EXPECT_EQ(routing.at("balancers"), provider["Routing"]["balancers"]);
  EXPECT_EQ(routing.at("rules").back(), Json::parse(R"({"balancerTag": "b", "network": "tcp,udp", "type": "field"})"));
  EXPECT_EQ(document->at("Policy"), Json::parse(R"({"levels": {"0": {"handshake": 4}}, "System":
      {"statsInboundUplink": true, "statsOutboundDownlink": true, "statsOutboundUplink": true}})"));
}

TEST_F(OutsideDocuments, AnOrdinaryDocumentKeepsEveryField) {
  Json provider = provider_document();
  provider["outbounds"][0]["streamSettings"] = Json::parse(R"({
    "network": "xhttp", "security": "tls",
    "tlsSettings": {"serverName": "s.example", "alpn": ["h2"], "fingerprint": "firefox",
                    "certificates": [{"usage": "verify", "certificate": ["-----BEGIN CERTIFICATE-----", "MIIB"]}]},
    "xhttpSettings": {"path": "/x", "mode": "packet-up", "extra": {
      "xPaddingBytes": "100-1000", "noGRPCHeader": true, "headers": {"X-Key": "v"},
      "xmux": {"maxConcurrency": "16-32", "cMaxReuseTimes": 64},
      "downloadSettings": {"address": "d.example", "port": 8443, "network": "xhttp", "security": "tls",
                           "tlsSettings": {"serverName": "d.example"}, "xhttpSettings": {"path": "/d"},
                           "sockopt": {"tcpFastOpen": true}}}},
    "sockopt": {"mark": 255}})");
  provider["dns"] = Json::parse(R"({"servers": ["1.1.1.1", {"address": "8.8.8.8", "domains": ["geosite:private"]}]})");
  provider["routing"]["balancers"] = Json::parse(R"([{"tag": "b", "selector": ["proxy"]}])");
  provider["policy"] = Json::parse(R"({"levels": {"0": {"uplinkOnly": 1}}})");
  provider["observatory"] = Json::parse(R"({"subjectSelector": ["proxy"], "probeURL": "https://probe.example/"})");
  auto document = written_after_import(to_compact_json(provider));
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_EQ(document->at("outbounds"), provider["outbounds"]);
  EXPECT_EQ(document->at("observatory"), provider["observatory"]);
  EXPECT_EQ(document->at("routing").at("balancers"), provider["routing"]["balancers"]);
  EXPECT_EQ(document->at("policy").at("levels"), provider["policy"]["levels"]);
  EXPECT_EQ(document->at("dns").at("servers").at(0), "1.1.1.1");
}

// A link whose extra is written as it stands, as links are copied, or percent-encoded, as clients write them.
std::string xhttp_link(const Json& extra, bool encoded) {
  const std::string text = to_compact_json(extra);
  return "vless://c2f3e4d5-0000-4000-8000-000000000001@[::ffff:127.0.0.1]:443?type=xhttp&security=tls&sni=s.example"
         "&path=%2Fx&extra=" +
         (encoded ? percent_encode(text, PercentEncodeSet::Userinfo) : text) + "#XHTTP";
}

TEST_F(OutsideDocuments, ALinksXhttpExtraKeepsWhatItIsForAndLosesTheFiles) {
  const Json extra = Json::parse(R"({
    "xPaddingBytes": "100-1000", "noSSEHeader": true, "xmux": {"maxConcurrency": "16-32"},
    "downloadSettings": {"address": "d.example", "port": 8443, "network": "xhttp", "security": "tls",
      "tlsSettings": {"serverName": "d.example", "masterKeyLog": "/tmp/k.log",
                      "certificates": [{"certificateFile": "/etc/passwd", "keyFile": "/etc/shadow"},
                                       {"Certificate": ["PEM"], "key": ["PEM"]}]},
      "xhttpSettings": {"path": "/d", "extra": {"downloadSettings": {"realitySettings": {"MasterKeyLog": "/k"}}}},
      "sockopt": {"tcpFastOpen": true}}})");
  Json expected = extra;
  expected["downloadSettings"]["tlsSettings"].erase("masterKeyLog");
  expected["downloadSettings"]["tlsSettings"]["certificates"].erase(0);
  expected["downloadSettings"]["xhttpSettings"]["extra"]["downloadSettings"]["realitySettings"].erase("MasterKeyLog");
  for (const bool encoded : {false, true}) {
    SCOPED_TRACE(encoded ? "percent-encoded" : "as it stands");
    orvane_test::LogCapture log("vpn_core::xray_config");
    auto document = written_after_import(xhttp_link(extra, encoded));
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(document->at("outbounds").at(0).at("streamSettings").at("xhttpSettings").at("extra"), expected);
    EXPECT_EQ(outside_reach(*document), std::vector<std::string>{});
    // Once for the document, naming the places and never the values.
    EXPECT_EQ(
        log.messages(),
        std::vector<std::string>{"параметр extra для XHTTP: удалены ключи downloadSettings.tlsSettings.masterKeyLog, "
                                 "downloadSettings.tlsSettings.certificates[0], "
                                 "downloadSettings.xhttpSettings.extra.downloadSettings.realitySettings.MasterKeyLog"});
  }
}

TEST_F(OutsideDocuments, WhatWentIsLoggedOncePerDocumentByPlace) {
  orvane_test::LogCapture log("vpn_core::xray_config");
  auto document = written_after_import(to_compact_json(with_inserts({
      {"", "API", R"({"listen": "0.0.0.0:10085"})"},
      {"", "Log", R"({"error": "/tmp/x/err.log"})"},
      {"/outbounds/0/streamSettings/tlsSettings", "masterKeyLog", R"("/tmp/k.log")"},
      {"/outbounds/1/settings", "redirect", R"("127.0.0.1:22")"},
  })));
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"конфиг провайдера: удалены ключи API, outbounds[0].streamSettings.tlsSettings."
                                     "masterKeyLog, outbounds[1].settings.redirect, Log"});
}

}  // namespace
}  // namespace vpn_core
