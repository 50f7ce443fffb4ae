/*
 * Checks the settings record on its way between JSON text, the file on disk and the settings
 * handed to the core. parse_settings takes or refuses a text as a whole, while load_settings
 * answers an unreadable file with the defaults and one warning, and mends readable but unusable
 * values without a word. validate_settings judges a record by the same kind of limits but reports
 * the first broken rule instead of mending it, and one test holds the two to the same verdict at
 * the port and MTU limits. core_settings then derives what the core and its tunnel receive. Most
 * expectations start from default_settings(), so changing a default affects several tests at once.
 */
#include "core/storage/settings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/storage/read_file.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

// Compared as one string, so key order, the two-space indent and the absence of a newline after
// the closing brace are all part of the expected format.
constexpr const char* kDefaultFile = R"({
  "mode": "proxy",
  "socksPort": 10808,
  "httpPort": 10809,
  "enableIpv6": false,
  "strictRoute": true,
  "tunStack": "mixed",
  "mtu": 9000,
  "dnsRemote": "https://1.1.1.1/dns-query",
  "dnsLocal": "8.8.8.8",
  "logLevel": "warning",
  "autoUpdateSubscriptions": true,
  "trafficStats": true,
  "providerConfigs": true,
  "autostart": false,
  "startMinimized": true,
  "connectOnLaunch": false,
  "closeToTray": true,
  "runAsAdmin": true,
  "routingMode": "provider",
  "telegramViaVpn": true
})";

// The fixed start of the logged line. Tests append the beginning of the error text to it and leave
// the rest open.
constexpr const char* kWarning =
    "vpn_core::settings warning настройки не прочитались, используются значения по умолчанию err=";

// GoogleTest builds a new fixture object for each test, so neither the folder nor the captured log
// carries anything over from another test. Within one test the log keeps growing, which matters to
// tests that load in a loop.
class SettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "settings.json"; }
  // Replaces the file's content before loading, so successive calls in one test do not see each
  // other's text.
  AppSettings load(std::string_view text) {
    orvane_test::write_text(path(), text);
    return load_settings(path());
  }

  orvane_test::TempDir dir_;
  orvane_test::LogCapture log_;
};

TEST(SettingsForms, DefaultsWriteTwentyKeysInOrder) {
  EXPECT_EQ(settings_to_file_text(default_settings()), kDefaultFile);
  const std::string reply = settings_to_json(default_settings());
  // The compact reply is checked at its two ends: the first seven keys here, the last two below.
  // The full key list is pinned by the file form above.
  EXPECT_TRUE(reply.starts_with(
      R"({"mode":"proxy","socksPort":10808,"httpPort":10809,"enableIpv6":false,"strictRoute":true,"tunStack":"mixed","mtu":9000,)"))
      << reply;
  EXPECT_TRUE(reply.ends_with(R"("routingMode":"provider","telegramViaVpn":true})")) << reply;
}

// Each field gets a value different from its default. A key that the writer dropped or misspelt
// would come back as the default, and the comparison would fail.
TEST(SettingsForms, EveryFieldSurvivesTheRoundTrip) {
  AppSettings settings;
  settings.mode = ConnectionMode::Tun;
  settings.socks_port = 2080;
  settings.http_port = 2081;
  settings.enable_ipv6 = true;
  settings.strict_route = false;
  settings.tun_stack = "gvisor";
  settings.mtu = 1500;
  // The outer spaces must survive: reading does not trim.
  settings.dns_remote = " tls://9.9.9.9 ";
  // Not a usable DNS address, yet parse_settings returns it unchanged, because reading does not
  // judge values. The quote, backslash and tab need JSON escaping, and the Cyrillic letters must
  // come back intact.
  settings.dns_local = "«кириллица» \"\\\t";
  settings.log_level = "none";
  settings.auto_update_subscriptions = false;
  settings.traffic_stats = false;
  settings.provider_configs = false;
  settings.autostart = true;
  settings.start_minimized = false;
  settings.connect_on_launch = true;
  settings.close_to_tray = false;
  settings.run_as_admin = false;
  settings.routing_mode = RoutingMode::Global;
  settings.telegram_via_vpn = false;
  for (const std::string& text : {settings_to_file_text(settings), settings_to_json(settings)}) {
    auto read = parse_settings(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, settings);
  }
}

// An array gives the fields in the order of the file's keys, and positions left off the end keep
// their defaults. Three elements therefore set mode, socksPort and httpPort, and an empty array
// gives the plain defaults. Inserting a field in the middle would change the meaning of such
// arrays.
TEST(SettingsForms, ArrayFormReadsByPosition) {
  auto read = parse_settings(R"(["tun", 2080, 2081])");
  ASSERT_TRUE(read) << read.error().text();
  AppSettings expected;
  expected.mode = ConnectionMode::Tun;
  expected.socks_port = 2080;
  expected.http_port = 2081;
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(parse_settings("[]"), default_settings());
}

TEST(SettingsForms, TunAndDnsDefaultsComeFromOneSource) {
  const AppSettings settings = default_settings();
  const TunSettings tun = default_core_settings();
  EXPECT_EQ(tun.process_names, (std::vector<std::string>{"xray.exe", "sing-box.exe"}));
  EXPECT_EQ(tun.interface_name, "Orvane");
  // The tunnel has its own word for the level: the record's default "warning" becomes "warn", so
  // the two are not compared directly like the fields below.
  EXPECT_EQ(tun.log_level, "warn");
  EXPECT_EQ(tun.stack, settings.tun_stack);
  EXPECT_EQ(tun.dns_remote, settings.dns_remote);
  EXPECT_EQ(tun.dns_local, settings.dns_local);
  EXPECT_EQ(tun.mtu, settings.mtu);
  EXPECT_EQ(tun.strict_route, settings.strict_route);
  EXPECT_EQ(tun.enable_ipv6, settings.enable_ipv6);
  // The defaults must themselves pass the checks they are the fallback of.
  EXPECT_TRUE(validate_settings(settings));
}

// An absent file is a normal state and logs nothing, unlike one that exists but cannot be read.
TEST_F(SettingsFile, MissingFileGivesDefaultsSilently) {
  EXPECT_EQ(load_settings(path()), default_settings());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SettingsFile, BrokenFileFallsBackWholeWithOneWarning) {
  // Most objects here set mode to "tun" before or beside the bad part, so a partly applied
  // document would differ from the defaults. Numbers must be plain integers: 10808.0 and 1e4 are
  // refused although their values are whole. A port of 65536 and an MTU of 4294967296 already fail
  // the reading, whereas an MTU of 65536 is read and left to the repair. The long array has 21
  // elements, one more than there are fields.
  const std::vector<std::string> broken = {
      "",
      " \n\t ",
      "\xEF\xBB\xBF{}",
      R"("proxy")",
      "42",
      "null",
      R"({"mode":"tun"} x)",
      "{}{}",
      R"({"mode":"tun","mode":"proxy"})",
      R"({"mode":"tun","socksPort":"10808"})",
      R"({"mode":"tun","socksPort":-1})",
      R"({"mode":"tun","socksPort":65536})",
      R"({"mode":"tun","socksPort":10808.5})",
      R"({"mode":"tun","socksPort":10808.0})",
      R"({"mode":"tun","mtu":1e4})",
      R"({"mode":"tun","mtu":4294967296})",
      R"({"mode":"vpn"})",
      R"({"mode":"Tun"})",
      R"({"mode":"tun","routingMode":"direct"})",
      R"({"mode":"tun","autostart":1})",
      R"({"mode":"tun","dnsLocal":null})",
      R"({"mode":"tun","tunStack":7})",
      R"(["tun",1,2,false,true,"mixed",9000,"a","b","info",true,true,true,true,true,true,true,true,"global",true,true])",
      R"(["tun","10808"])",
      R"({"mode":"tun")",
  };
  for (const std::string& text : broken) {
    SCOPED_TRACE(text);
    // The captured log is not cleared between texts, so the single warning is counted from the
    // size before this load.
    const std::size_t before = log_.lines().size();
    EXPECT_EQ(load(text), default_settings());
    const auto lines = log_.lines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(lines.back().starts_with(std::string(kWarning) + "ошибка JSON: ")) << lines.back();
  }
}

TEST_F(SettingsFile, UnreadableFileWarnsWithTheReadContext) {
  // A folder under the file's name exists but cannot be read as a file, which gives a read failure
  // rather than the silent missing-file case.
  std::filesystem::create_directory(path());
  EXPECT_EQ(load_settings(path()), default_settings());
  const auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The path is formatted by display_path here too, so the expectation follows the form used in
  // the message.
  EXPECT_TRUE(
      lines[0].starts_with(std::string(kWarning) + "ошибка файловой системы (чтение " + display_path(path()) + "): "))
      << lines[0];
}

TEST_F(SettingsFile, MissingKeysTakeDefaultsAndUnknownKeysAreSkipped) {
  AppSettings expected;
  expected.mode = ConnectionMode::Tun;
  // Key names are case-sensitive: "SocksPort" counts as unknown, and its string value does no
  // harm, whereas "socksPort" with a string would spoil the whole document.
  EXPECT_EQ(load(R"({"mode":"tun","theme":{"dark":[1,null]},"SocksPort":"x"})"), expected);
  // White space around the document is accepted; other text after it is not, as the broken texts
  // above show.
  EXPECT_EQ(load("\r\n {\"mode\": \"tun\"}\t\n"), expected);
  EXPECT_TRUE(log_.lines().empty());
}

// One loaded text and the difference from the defaults it should leave. An empty function means
// that nothing in the text survives the repair.
struct RepairCase {
  std::string json;
  std::function<void(AppSettings&)> expect;  // applied to the defaults
};

// A bad value costs its own field, not the record, but the two ports fall back as a pair: with
// socksPort 0 and httpPort 8080 the valid 8080 is given up as well. The last case breaks a value
// under each rule and still keeps mode "tun". Names such as "Mixed", " gvisor" and "DEBUG" are
// matched exactly, while a DNS address may have outer spaces and keeps them.
TEST_F(SettingsFile, BadValuesAreRepairedOneByOneInOrder) {
  const std::vector<RepairCase> cases = {
      {R"({"socksPort":0,"httpPort":8080})", [](AppSettings&) {}},
      {R"({"socksPort":2080,"httpPort":2080})", [](AppSettings&) {}},
      {R"({"socksPort":2080,"httpPort":0})", [](AppSettings&) {}},
      {R"({"socksPort":2080,"httpPort":2081})", [](AppSettings& s) { s.socks_port = 2080, s.http_port = 2081; }},
      {R"({"tunStack":"Mixed"})", [](AppSettings&) {}},
      {R"({"tunStack":"system"})", [](AppSettings& s) { s.tun_stack = "system"; }},
      {R"({"tunStack":" gvisor"})", [](AppSettings&) {}},
      {R"({"mtu":1279})", [](AppSettings&) {}},
      {R"({"mtu":65536})", [](AppSettings&) {}},
      {R"({"mtu":0})", [](AppSettings&) {}},
      {R"({"mtu":1280})", [](AppSettings& s) { s.mtu = 1280; }},
      {R"({"mtu":65535})", [](AppSettings& s) { s.mtu = 65535; }},
      {R"({"logLevel":"warn"})", [](AppSettings&) {}},
      {R"({"logLevel":"DEBUG"})", [](AppSettings&) {}},
      {R"({"logLevel":"none"})", [](AppSettings& s) { s.log_level = "none"; }},
      {R"({"dnsRemote":""})", [](AppSettings&) {}},
      {R"({"dnsRemote":"quic://1.1.1.1"})", [](AppSettings&) {}},
      {R"({"dnsRemote":"9.9.9.9"})", [](AppSettings& s) { s.dns_remote = "9.9.9.9"; }},
      {R"({"dnsRemote":" tls://dns.example "})", [](AppSettings& s) { s.dns_remote = " tls://dns.example "; }},
      {R"({"dnsLocal":"dns.example"})", [](AppSettings&) {}},
      {R"({"dnsLocal":"dns_example"})", [](AppSettings&) {}},
      {R"({"dnsLocal":"77.88.8.8:5353"})", [](AppSettings& s) { s.dns_local = "77.88.8.8:5353"; }},
      {R"({"dnsLocal":"tcp://9.9.9.9"})", [](AppSettings& s) { s.dns_local = "tcp://9.9.9.9"; }},
      {R"({"socksPort":0,"tunStack":"x","mtu":1,"logLevel":"x","dnsRemote":" ","dnsLocal":"a.b","mode":"tun"})",
       [](AppSettings& s) { s.mode = ConnectionMode::Tun; }},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.json);
    AppSettings expected = default_settings();
    c.expect(expected);
    EXPECT_EQ(load(c.json), expected);
  }
  // Repairs are silent; the warning is kept for files that could not be read as settings.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(SettingsFile, LoadingNeverWritesTheFile) {
  const std::string text = R"({"socksPort":0,"mtu":1,"logLevel":"warn"})";
  orvane_test::write_text(path(), text);
  // The time is compared as well as the text, since rewriting the same bytes would leave the text
  // equal.
  const auto written_at = std::filesystem::last_write_time(path());
  EXPECT_EQ(load_settings(path()), default_settings());
  EXPECT_EQ(read_file_if_exists(path()).value(), text);
  EXPECT_EQ(std::filesystem::last_write_time(path()), written_at);
  // One entry in the folder means that loading made no backup or temporary file beside the
  // settings.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

  // The same holds for a file that cannot be parsed: it stays as it was, and the defaults exist
  // only in the returned record.
  EXPECT_EQ(load("garbage"), default_settings());
  EXPECT_EQ(read_file_if_exists(path()).value(), "garbage");
}

// A change to the defaults and the sentence that validation should give for it, without the common
// prefix.
struct ValidationCase {
  std::function<void(AppSettings&)> change;
  std::string message;  // empty: the record passes
};

// Fixes the order of the checks: zero port, equal ports, stack, MTU, log level, remote DNS, local
// DNS. Many cases break two rules at once to show which is reported. With both ports at 0 they are
// also equal, yet the zero-port sentence wins. Reordering the checks changes what the user is
// told.
TEST(SettingsValidation, FirstFailingCheckGivesItsMessage) {
  const std::vector<ValidationCase> cases = {
      {[](AppSettings&) {}, ""},
      {[](AppSettings& s) { s.socks_port = 0, s.http_port = 0; }, "порт не может быть нулевым"},
      {[](AppSettings& s) { s.http_port = 0, s.mtu = 1; }, "порт не может быть нулевым"},
      {[](AppSettings& s) { s.http_port = s.socks_port, s.mtu = 1; }, "порты SOCKS и HTTP должны различаться"},
      {[](AppSettings& s) { s.tun_stack = "Mixed", s.mtu = 1; },
       "неизвестный сетевой стек «Mixed» — допустимо: mixed, system, gvisor"},
      {[](AppSettings& s) { s.mtu = 1279, s.log_level = "x"; }, "MTU должен быть от 1280 до 65535"},
      {[](AppSettings& s) { s.mtu = 65536; }, "MTU должен быть от 1280 до 65535"},
      {[](AppSettings& s) { s.mtu = 1280, s.tun_stack = "system"; }, ""},
      {[](AppSettings& s) { s.mtu = 65535, s.tun_stack = "gvisor"; }, ""},
      {[](AppSettings& s) { s.log_level = "warn", s.dns_remote = ""; }, "неизвестный уровень журнала «warn»"},
      {[](AppSettings& s) { s.dns_remote = "  ", s.dns_local = ""; }, "DNS через туннель: адрес DNS-сервера не указан"},
      {[](AppSettings& s) { s.dns_remote = "quic://1.1.1.1"; },
       "DNS через туннель: протокол DNS «quic» не поддерживается — используйте udp, tcp, tls или https"},
      {[](AppSettings& s) { s.dns_local = ""; }, "прямой DNS: адрес DNS-сервера не указан"},
      {[](AppSettings& s) { s.dns_local = "dns.example"; },
       "прямой DNS должен быть задан IP-адресом: через него разрешаются остальные имена"},
      {[](AppSettings& s) { s.dns_local = " 9.9.9.9 ", s.dns_remote = "dns.example:53"; }, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    AppSettings settings = default_settings();
    cases[i].change(settings);
    // Kept to show that validation leaves the record alone, whether it passes or fails.
    const AppSettings before = settings;
    auto result = validate_settings(settings);
    EXPECT_EQ(settings, before);
    if (cases[i].message.empty()) {
      EXPECT_TRUE(result) << result.error().message();
      continue;
    }
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().is<errors::InvalidSettings>());
    EXPECT_EQ(result.error().message(), "некорректные настройки: " + cases[i].message);
  }
}

// The page's copy of the rules is written from settings_rules.h: the validation and the repair must follow it.
TEST(SettingsValidation, LimitsAndSentencesAreTheSharedRules) {
  // Must outlive the cases below, which hold only a view of this string.
  const std::string mtu_range = fmt::format(kMtuRangeText, kMtuMin, kMtuMax);
  struct Case {
    std::function<void(AppSettings&)> change;
    std::string_view sentence;  // empty: the record passes and the repair keeps it
  };
  // The values are built from the shared constants, so moving a limit moves the tested edges with
  // it. Each limit is tried at the last accepted value, and the lower ports and both MTU ends also
  // one step outside.
  const std::vector<Case> cases = {
      {[](AppSettings& s) { s.socks_port = kPortMin, s.http_port = kPortMax; }, ""},
      {[](AppSettings& s) { s.socks_port = kPortMin - 1; }, kZeroPortText},
      {[](AppSettings& s) { s.http_port = kPortMin - 1; }, kZeroPortText},
      {[](AppSettings& s) { s.http_port = s.socks_port; }, kEqualPortsText},
      {[](AppSettings& s) { s.mtu = kMtuMin; }, ""},
      {[](AppSettings& s) { s.mtu = kMtuMax; }, ""},
      {[](AppSettings& s) { s.mtu = kMtuMin - 1; }, mtu_range},
      {[](AppSettings& s) { s.mtu = kMtuMax + 1; }, mtu_range},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    AppSettings settings = default_settings();
    cases[i].change(settings);
    // Repair works on a copy so that validation still sees the damaged record. What validation
    // accepts the repair must leave unchanged.
    AppSettings repaired = settings;
    repair_settings(repaired);
    auto result = validate_settings(settings);
    if (cases[i].sentence.empty()) {
      EXPECT_TRUE(result) << result.error().message();
      EXPECT_EQ(repaired, settings);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), fmt::format(kInvalidSettingsText, cases[i].sentence));
    // Each failing case damages one field of a default record, so a correct repair brings back the
    // defaults as a whole.
    EXPECT_EQ(repaired, default_settings());
  }
  EXPECT_EQ(default_settings().socks_port, kDefaultSocksPort);
  EXPECT_EQ(default_settings().http_port, kDefaultHttpPort);
  EXPECT_EQ(default_settings().mtu, kDefaultMtu);
}

// check_local_dns takes the parser's result, not the text. A parser error gains the "прямой DNS"
// prefix, and an accepted IP server passes through unchanged.
TEST(SettingsValidation, LocalDnsCheckWrapsTheParserMessage) {
  auto refused = check_local_dns(std::unexpected(std::string("адрес DNS-сервера не указан")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "некорректные настройки: прямой DNS: адрес DNS-сервера не указан");
  auto accepted = check_local_dns(DnsServer{DnsUdp{"9.9.9.9", 53}});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, DnsServer(DnsUdp{"9.9.9.9", 53}));
}

TEST(CoreSettingsDerivation, CopiesTheRecordAndMapsTheLogLevel) {
  AppSettings settings;
  settings.mode = ConnectionMode::Tun;
  settings.socks_port = 2080;
  settings.http_port = 2081;
  settings.enable_ipv6 = true;
  settings.strict_route = false;
  settings.tun_stack = "system";
  settings.mtu = 1400;
  settings.dns_remote = "tls://9.9.9.9";
  settings.dns_local = "77.88.8.8";
  settings.log_level = "none";
  settings.traffic_stats = false;
  settings.routing_mode = RoutingMode::Global;
  settings.telegram_via_vpn = false;

  const CoreSettings core = core_settings(settings, {});
  // "none" reaches the core as written, while the tunnel below receives "error" for it.
  EXPECT_EQ(core.log_level, "none");
  EXPECT_EQ(core.metrics_port, std::nullopt);
  EXPECT_EQ(core.socks_port, 2080);
  EXPECT_EQ(core.http_port, 2081);
  EXPECT_TRUE(core.socks_udp);
  EXPECT_EQ(core.routing_mode, RoutingMode::Global);
  EXPECT_FALSE(core.telegram_via_vpn);
  EXPECT_EQ(core.mode, ConnectionMode::Tun);
  EXPECT_FALSE(core.traffic_stats);
  // Process names and the interface name are left at their initial values. Comparing the whole
  // struct shows that an empty list of extra names changes neither.
  TunSettings tun;
  tun.stack = "system";
  tun.dns_remote = "tls://9.9.9.9";
  tun.dns_local = "77.88.8.8";
  tun.log_level = "error";
  tun.mtu = 1400;
  tun.strict_route = false;
  tun.enable_ipv6 = true;
  EXPECT_EQ(core.tun, tun);
}

// The tunnel's level is translated while the core's is copied. An unknown word such as "odd"
// becomes "warn" for the tunnel and still reaches the core unchanged, because the derivation does
// not validate.
TEST(CoreSettingsDerivation, LogLevelsMapToSingBoxWords) {
  const std::vector<std::pair<std::string, std::string>> levels = {{"debug", "debug"},  {"info", "info"},
                                                                   {"warning", "warn"}, {"error", "error"},
                                                                   {"none", "error"},   {"odd", "warn"}};
  for (const auto& [level, sing_box] : levels) {
    AppSettings settings;
    settings.log_level = level;
    const CoreSettings core = core_settings(settings, {});
    EXPECT_EQ(core.tun.log_level, sing_box) << level;
    EXPECT_EQ(core.log_level, level);
  }
}

// Extra names go after the two defaults, and a name already present in another ASCII letter case
// is skipped. This also applies among the extras: of the three spellings of Orvane.exe the first
// is kept.
TEST(CoreSettingsDerivation, ExtraProcessNamesJoinOnceIgnoringAsciiCase) {
  const std::vector<std::string> defaults = {"xray.exe", "sing-box.exe"};
  const std::vector<std::string> same = {"XRAY.EXE", "Sing-Box.exe"};
  EXPECT_EQ(core_settings(default_settings(), same).tun.process_names, defaults);
  const std::vector<std::string> own = {"Orvane.exe", "orvane.EXE", "Orvane.exe"};
  EXPECT_EQ(core_settings(default_settings(), own).tun.process_names,
            (std::vector<std::string>{"xray.exe", "sing-box.exe", "Orvane.exe"}));
}

}  // namespace
}  // namespace vpn_core
