/*
 * Feeds small JSON documents to import_xray_json and compares the profiles, the skip count, the
 * first refusal and the log records with exact expected values. Text goes through json() into a
 * Json value, then through the importer; only_profile and stream_of narrow the result to the one
 * part a test looks at. Table-driven tests splice a varying fragment into a fixed valid document,
 * so a failure points at that fragment. Tests that check log records set up a LogCapture for the
 * importer's log name before the call. The last test calls the JSON helper functions directly,
 * with no document around them.
 */
#include "core/import/xray_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "tests/support/lib/log_capture.h"

namespace vpn_core {
namespace {

using orvane_test::LogCapture;

Json json(const std::string& text) {
  auto value = parse_json(text);
  // A typo in a test's JSON fails here with the parser's message and the text. The check is
  // non-fatal, so the caller carries on with an empty Json, not with a dereferenced error.
  EXPECT_TRUE(value) << value.error().text() << " in " << text;
  return value ? *value : Json{};
}

// A document whose only outbound is the given one.
Json document_with(const std::string& outbound) { return json(R"({"outbounds": [)" + outbound + "]}"); }

// The last character has to stay the closing brace of the outbound: the refusal table cuts off
// exactly one character to splice in "streamSettings". White space or another member after it
// would break those documents.
const std::string kVlessOutbound = R"({"protocol": "vless", "settings": {"vnext": [{"address": "nl.example.com",
  "port": 443, "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}})";

// Fits only input that must give exactly one profile and no refusal. A fatal ASSERT can't be used
// in a function that returns a value, so the count is checked with EXPECT and an empty result
// falls back to a default Profile; front() is then never called on an empty list.
Profile only_profile(const Json& value) {
  const ImportedProfiles result = import_xray_json(value);
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_EQ(result.profiles.size(), 1u);
  return result.profiles.empty() ? Profile{} : result.profiles.front();
}

// Address, port and password are fixed and valid, so only the stream part can decide the outcome.
// The argument is pasted in as raw JSON after the key, which is why "null" is a usable input as
// well as an object.
StreamSettings stream_of(const std::string& stream_settings) {
  return only_profile(document_with(R"({"protocol": "trojan", "settings": {"servers": [{"address": "t.example",
    "port": 443, "password": "secret"}]}, "streamSettings": )" +
                                    stream_settings + "}"))
      .stream;
}

TEST(XrayImport, ArrayKeepsGoodDocumentsAndCountsTheRejectedOne) {
  LogCapture log("vpn_core::xray_import");
  // The bad element sits between two good ones, which shows that a refusal does not stop the
  // import of what follows. The two good documents are identical on purpose, for the id check
  // below.
  const Json input = json("[" + document_with(kVlessOutbound).dump() + R"(, {"remarks": "no outbounds"}, )" +
                          document_with(kVlessOutbound).dump() + "]");
  const ImportedProfiles result = import_xray_json(input);
  // Fatal, because the checks below index both profiles.
  ASSERT_EQ(result.profiles.size(), 2u);
  EXPECT_EQ(result.skipped, 1u);
  ASSERT_TRUE(result.first_refusal);
  EXPECT_EQ(result.first_refusal->message(), "не удалось разобрать ссылку на сервер: в конфиге нет списка outbounds");
  // Equal content must still give different ids: the id is a version 4 (random) UUID, not one
  // derived from the document.
  EXPECT_NE(result.profiles[0].id, result.profiles[1].id);
  EXPECT_EQ(result.profiles[0].id.version(), 4);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  // The index is the zero-based position in the input array, so the second of the three elements
  // is reported as 1.
  EXPECT_EQ(records[0].message,
            "конфиг из подписки пропущен err=не удалось разобрать ссылку на сервер: в конфиге нет списка outbounds "
            "index=1");
}

TEST(XrayImport, SingleDocumentAndOtherValues) {
  const Profile profile = only_profile(document_with(kVlessOutbound));
  EXPECT_EQ(profile.address, "nl.example.com");
  EXPECT_EQ(profile.port, 443);
  // The document has no "remarks", so the name is built from the address and the port.
  EXPECT_EQ(profile.name, "nl.example.com:443");
  EXPECT_FALSE(profile.source_link);
  EXPECT_FALSE(profile.subscription_id);

  // At the top level, a scalar or an empty array gives nothing at all, not even a skip. The same
  // kind of string inside an array does count as a skipped element, as the refusal table shows.
  for (const char* text : {R"("vless://x")", "42", "null", "true", "[]"}) {
    const ImportedProfiles result = import_xray_json(json(text));
    EXPECT_TRUE(result.profiles.empty()) << text;
    EXPECT_EQ(result.skipped, 0u) << text;
  }
}

TEST(XrayImport, ChoosesTheOutboundTaggedProxyOrTheFirstImportable) {
  // Builds the flat form, with the address directly in "settings". The arguments are pasted in
  // unescaped, so they must not contain quotes or backslashes.
  const auto vless_at = [](const std::string& address, const std::string& tag) {
    return R"({"tag": ")" + tag + R"(", "protocol": "vless", "settings": {"address": ")" + address +
           R"(", "port": 443, "id": "u"}})";
  };
  const std::string direct = R"({"tag": "direct", "protocol": "freedom", "settings": {}})";
  struct Case {
    std::string outbounds;
    std::string expected_address;
  };
  // An exact "proxy" tag wins from any position; without one, the first importable outbound is
  // taken. The tag is case-sensitive, so "Proxy" loses to an earlier "a", while the protocol name
  // is not: "VMess" is accepted.
  const std::vector<Case> cases = {
      {direct + "," + vless_at("first", "other") + "," + vless_at("tagged", "proxy"), "tagged"},
      {vless_at("tagged", "proxy") + "," + vless_at("second", "other"), "tagged"},
      {direct + "," + vless_at("first", "a") + "," + vless_at("second", "b"), "first"},
      {direct + "," + vless_at("first", "a") + "," + vless_at("capital", "Proxy"), "first"},
      // A "proxy" tag on an outbound that cannot be imported does not win.
      {R"({"tag": "proxy", "protocol": "socks", "settings": {"servers": [{"address": "s", "port": 1080}]}},)" +
           vless_at("first", "a"),
       "first"},
      {R"({"tag": "x", "protocol": "VMess", "settings": {"vnext": [{"address": "upper", "port": 1,
         "users": [{"id": "u"}]}]}})",
       "upper"},
  };
  for (const Case& c : cases) {
    // only_profile also proves that a document with several importable outbounds still gives a
    // single profile.
    EXPECT_EQ(only_profile(json(R"({"outbounds": [)" + c.outbounds + "]}")).address, c.expected_address) << c.outbounds;
  }
}

TEST(XrayImport, RejectedElementsAreCountedWithTheirMessages) {
  struct Case {
    std::string element;
    std::string err;
  };
  // Kept apart from the messages because the refusals for an unsupported protocol or transport
  // come without it.
  const std::string prefix = "не удалось разобрать ссылку на сервер: ";
  // The argument is a list of JSON members without braces, placed after the port inside the server
  // entry.
  const auto ss = [](const std::string& user) {
    return document_with(R"({"protocol": "shadowsocks", "settings": {"servers": [{"address": "s", "port": 8388, )" +
                         user + "}]}}")
        .dump();
  };
  // The rows run from document shape through protocol, address, port and credentials to stream
  // settings. A socks outbound inside "outbounds" gives the general "no supported protocol"
  // message, but a bare socks outbound is named in its refusal, and a protocol that is not text is
  // shown as an empty name. A blank address counts as missing. With neither method nor password,
  // shadowsocks reports the method. Values quoted in a message are normalized first: "KCP" appears
  // as "kcp" and " Magic " as "magic".
  const std::vector<Case> cases = {
      {R"("text")", prefix + "в конфиге нет списка outbounds"},
      {R"({"outbounds": {"protocol": "vless"}})", prefix + "в конфиге нет списка outbounds"},
      {R"({"outbounds": [{"protocol": "freedom"}, {"protocol": "socks"}, {"protocol": "http"},
          {"protocol": "wireguard"}, "vless"]})",
       prefix + "в конфиге нет исходящего подключения с поддерживаемым протоколом"},
      {R"({"outbounds": []})", prefix + "в конфиге нет исходящего подключения с поддерживаемым протоколом"},
      {R"({"protocol": "socks", "settings": {"servers": [{"address": "s", "port": 1080}]}})",
       "протокол «socks» пока не поддерживается"},
      {R"({"protocol": 5, "settings": {"address": "s", "port": 1}})", "протокол «» пока не поддерживается"},
      {document_with(R"({"protocol": "vless", "settings": {"vnext": [{"port": 443, "users": [{"id": "u"}]}]}})").dump(),
       prefix + "не указан адрес сервера"},
      {document_with(R"({"protocol": "vless", "settings": {"address": "  ", "port": 443, "id": "u"}})").dump(),
       prefix + "не указан адрес сервера"},
      {document_with(R"({"protocol": "vless"})").dump(), prefix + "не указан адрес сервера"},
      {document_with(R"({"protocol": "vless", "settings": {"address": "a", "id": "u"}})").dump(),
       prefix + "не указан порт сервера"},
      {document_with(R"({"protocol": "vless", "settings": {"address": "a", "port": 443}})").dump(),
       prefix + "в конфиге vless нет поля «id»"},
      {document_with(R"({"protocol": "vmess", "settings": {"address": "a", "port": 443, "id": ""}})").dump(),
       prefix + "в конфиге vmess нет поля «id»"},
      {document_with(R"({"protocol": "trojan", "settings": {"address": "a", "port": 443}})").dump(),
       prefix + "в конфиге trojan нет поля «password»"},
      {ss(R"("password": "p")"), prefix + "в конфиге shadowsocks нет поля «method»"},
      {ss("\"x\": 1"), prefix + "в конфиге shadowsocks нет поля «method»"},
      {ss(R"("method": "aes-128-gcm")"), prefix + "в конфиге shadowsocks нет поля «password»"},
      {document_with(R"({"protocol": "hysteria", "settings": {"address": "a", "port": 443}})").dump(),
       prefix + "в конфиге hysteria нет ключа авторизации"},
      {document_with(kVlessOutbound.substr(0, kVlessOutbound.size() - 1) + R"(, "streamSettings": {"network": "KCP"}})")
           .dump(),
       "транспорт «kcp» не поддерживается"},
      {document_with(kVlessOutbound.substr(0, kVlessOutbound.size() - 1) +
                     R"(, "streamSettings": {"security": " Magic "}})")
           .dump(),
       prefix + "неизвестный тип шифрования «magic»"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so the exact comparison below sees the records of this
    // element alone.
    LogCapture log("vpn_core::xray_import");
    // The array wrapper matters: a bare "text" at the top level would be ignored without a
    // refusal, and here it has to be counted, with index 0.
    const ImportedProfiles result = import_xray_json(json("[" + c.element + "]"));
    EXPECT_TRUE(result.profiles.empty()) << c.element;
    EXPECT_EQ(result.skipped, 1u) << c.element;
    // Guards the dereference on the next line. Being fatal, it also ends the test, so later rows
    // are not run after a failure here.
    ASSERT_TRUE(result.first_refusal) << c.element;
    EXPECT_EQ(result.first_refusal->message(), c.err) << c.element;
    EXPECT_EQ(log.messages(), std::vector<std::string>{"конфиг из подписки пропущен err=" + c.err + " index=0"})
        << c.element;
  }
}

// An array of many rejected documents: the first ten are logged one by one, the rest in one record with the count.
TEST(XrayImport, TheFirstTenSkippedElementsAreLoggedOneByOneTheRestInOneRecord) {
  // Below the limit, exactly at it, one past it, and far past it. With 10 there is no summary
  // record yet; 11 is the first count that produces one.
  for (const int rejected : {3, 10, 11, 5000}) {
    LogCapture log("vpn_core::xray_import");
    std::string array = "[" + document_with(kVlessOutbound).dump();
    // An empty object has no outbounds list, so it is refused. The good document holds index 0,
    // which is why the refusals start at index 1.
    for (int i = 0; i < rejected; ++i) array += ", {}";
    const ImportedProfiles result = import_xray_json(json(array + "]"));
    EXPECT_EQ(result.profiles.size(), 1u);
    EXPECT_EQ(result.skipped, static_cast<std::uint64_t>(rejected));
    const std::vector<std::string> messages = log.messages();
    // With 3 rejected this expects 3 records, with 10 it expects 10, and with both 11 and 5000 it
    // expects 11: ten single records and the summary.
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(std::min(rejected, 10) + (rejected > 10 ? 1 : 0))) << rejected;
    for (int i = 0; i < std::min(rejected, 10); ++i) {
      EXPECT_TRUE(messages[static_cast<std::size_t>(i)].starts_with("конфиг из подписки пропущен err="));
      EXPECT_TRUE(messages[static_cast<std::size_t>(i)].ends_with(" index=" + std::to_string(i + 1)));
    }
    if (rejected > 10) {
      // The summary gives the total, not the remainder: 11 refusals read skipped=11 listed=10,
      // although only one of them was left unlisted.
      EXPECT_EQ(messages.back(), "конфиги из подписки пропущены skipped=" + std::to_string(rejected) + " listed=10");
    }
  }
}

TEST(XrayImport, PortMustBeAnIntegerFromOneTo65535) {
  const auto port_result = [](const std::string& port) {
    // The port is pasted in as raw JSON, so the quotes in the argument decide whether the importer
    // meets a number or a string.
    return import_xray_json(document_with(
        R"({"protocol": "trojan", "settings": {"address": "a", "password": "p", "port": )" + port + "}}"));
  };
  // A port given as text may have white space around it and a leading plus; 1 and 65535 are the
  // ends of the range.
  for (const std::string port : {"443", R"("443")", R"(" +443 ")", "65535", "1"}) {
    const ImportedProfiles result = port_result(port);
    ASSERT_EQ(result.profiles.size(), 1u) << port;
  }
  EXPECT_EQ(port_result(R"(" +443 ")").profiles[0].port, 443);
  // A port has to be an integer in form, not just in value, so 443.0 is refused like 443.5. The
  // long digit string is 2^64, one more than a 64-bit unsigned value can hold; it must be refused
  // and not wrap round to a small number.
  for (const std::string port : {"0", "65536", "-1", "443.5", "443.0", R"("abc")", R"("-443")", R"("")", "null",
                                 R"("18446744073709551616")", "[443]"}) {
    LogCapture log("vpn_core::xray_import");
    // A single document outside an array is counted and logged on refusal just like an array
    // element.
    EXPECT_EQ(port_result(port).skipped, 1u) << port;
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("не указан порт сервера"), std::string::npos) << port;
  }
}

TEST(XrayImport, NameComesFromRemarksOrAddressAndPort) {
  struct Case {
    std::string remarks;
    std::string name;
  };
  // The first field is a fragment with its own leading comma, added after the outbounds array; an
  // empty one leaves "remarks" out. Blank or null remarks fall back to address and port, a number
  // is taken as its text, and outer white space is trimmed.
  const std::vector<Case> cases = {
      {"", "nl.example.com:443"},
      {R"(, "remarks": "")", "nl.example.com:443"},
      {R"(, "remarks": "   ")", "nl.example.com:443"},
      {R"(, "remarks": null)", "nl.example.com:443"},
      {R"(, "remarks": 42)", "42"},
      {R"(, "remarks": "  🇳🇱 Амстердам ")", "🇳🇱 Амстердам"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(only_profile(json(R"({"outbounds": [)" + kVlessOutbound + "]" + c.remarks + "}")).name, c.name)
        << c.remarks;
  }
}

TEST(XrayImport, TemplateIsTheDocumentWithoutRemarksOnlyWhenItHasOutbounds) {
  // Holds sections the profile has no use for here, and an unknown key, to show that the template
  // keeps them untouched.
  const Json document = json(R"({"remarks": "NL", "log": {"loglevel": "warning"}, "dns": {"servers": ["1.1.1.1"]},
    "routing": {"balancers": [{"tag": "b"}]}, "inbounds": [{"port": 1080}], "x-unknown": [1, 2],
    "outbounds": [)" + kVlessOutbound +
                             "]}");
  Json expected = document;
  // Only "remarks" goes, since its text becomes the profile name; the outbounds stay in the
  // template.
  expected.erase("remarks");
  const Profile profile = only_profile(document);
  EXPECT_EQ(profile.name, "NL");
  ASSERT_TRUE(profile.template_);
  EXPECT_EQ(*profile.template_, expected);

  // A lone outbound object is accepted in place of a document, but there is no surrounding config
  // to keep, so the template stays unset.
  const Profile bare = only_profile(json(kVlessOutbound));
  EXPECT_EQ(bare.address, "nl.example.com");
  EXPECT_FALSE(bare.template_);
}

TEST(XrayImport, ProtocolsFromVnextServersAndTheFlatForm) {
  struct Case {
    std::string outbound;
    ProtocolSettings expected;
  };
  // Only the first user of a list is read. An encryption of "NONE" is stored as no value, in
  // whatever case it is written here. alterId may be a number or text, and one that does not fit
  // becomes 0 without a refusal: 4294967296 is 2^32, one past a 32-bit unsigned value, and -1 is
  // negative. A vmess entry without "security" gets "auto", and the shadowsocks method is
  // lower-cased. For hysteria the key is looked up in the stream settings first, then in "auth",
  // then in "password".
  const std::vector<Case> cases = {
      {kVlessOutbound, Vless{"c2f3e4d5-0000-4000-8000-000000000001", std::nullopt, std::nullopt}},
      {R"({"protocol": "vless", "settings": {"address": "nl.example.com", "port": 443,
         "id": "c2f3e4d5-0000-4000-8000-000000000001"}})",
       Vless{"c2f3e4d5-0000-4000-8000-000000000001", std::nullopt, std::nullopt}},
      {R"({"protocol": "vless", "settings": {"vnext": [{"address": "nl.example.com", "port": 443, "users": [
         {"id": "u1", "flow": "xtls-rprx-vision", "encryption": "NONE"}, {"id": "u2"}]}]}})",
       Vless{"u1", "xtls-rprx-vision", std::nullopt}},
      {R"({"protocol": "vless", "settings": {"vnext": [{"address": "nl.example.com", "port": 443, "users": [
         {"id": "u1", "encryption": "mlkem768x25519plus.native.0rtt.key"}]}]}})",
       Vless{"u1", std::nullopt, "mlkem768x25519plus.native.0rtt.key"}},
      {R"({"protocol": "vmess", "settings": {"vnext": [{"address": "nl.example.com", "port": 443, "users": [
         {"id": "m", "alterId": 4, "security": "aes-128-gcm"}]}]}})",
       Vmess{"m", 4, "aes-128-gcm"}},
      {R"({"protocol": "vmess", "settings": {"address": "nl.example.com", "port": 443, "id": "m", "alterId": "7"}})",
       Vmess{"m", 7, "auto"}},
      {R"({"protocol": "vmess", "settings": {"address": "nl.example.com", "port": 443, "id": "m",
         "alterId": 4294967296}})",
       Vmess{"m", 0, "auto"}},
      {R"({"protocol": "vmess", "settings": {"address": "nl.example.com", "port": 443, "id": "m", "alterId": -1}})",
       Vmess{"m", 0, "auto"}},
      {R"({"protocol": "Trojan", "settings": {"servers": [{"address": "nl.example.com", "port": 443,
         "password": "pw"}]}})",
       Trojan{"pw"}},
      {R"({"protocol": "shadowsocks", "settings": {"servers": [{"address": "nl.example.com", "port": 443,
         "method": "AES-256-GCM", "password": "pw"}]}})",
       Shadowsocks{"aes-256-gcm", "pw"}},
      {R"({"protocol": "hysteria", "settings": {"address": "nl.example.com", "port": 443, "auth": "a",
         "password": "p"}, "streamSettings": {"network": "hysteria", "hysteriaSettings": {"auth": "stream"}}})",
       Hysteria{"stream"}},
      {R"({"protocol": "hysteria", "settings": {"address": "nl.example.com", "port": 443, "auth": "a",
         "password": "p"}})",
       Hysteria{"a"}},
      {R"({"protocol": "hysteria", "settings": {"address": "nl.example.com", "port": 443, "password": "p"}})",
       Hysteria{"p"}},
  };
  for (const Case& c : cases) {
    const Profile profile = only_profile(document_with(c.outbound));
    EXPECT_EQ(profile.address, "nl.example.com") << c.outbound;
    EXPECT_EQ(profile.port, 443) << c.outbound;
    EXPECT_EQ(profile.protocol, c.expected) << c.outbound;
  }
}

// The competing entries carry different addresses or user ids, so the result shows which one was
// read. A null address counts as absent and lets the "servers" list decide; a flat address brings
// its own user with it, not the listed one.
TEST(XrayImport, ServerListRules) {
  // A flat address is the server, as the core dials it, whatever lists stand beside it; an empty "vnext" leaves the
  // flat form; a "vnext" that is no array shuts "servers" out.
  EXPECT_EQ(only_profile(document_with(R"({"protocol": "trojan", "settings": {"vnext": [], "address": "flat",
    "port": 1, "password": "p", "servers": [{"address": "listed", "port": 2, "password": "p"}]}})"))
                .address,
            "flat");
  EXPECT_EQ(only_profile(document_with(R"({"protocol": "trojan", "settings": {"vnext": {}, "address": "flat",
    "port": 1, "password": "p", "servers": [{"address": "listed", "port": 2, "password": "p"}]}})"))
                .address,
            "flat");
  EXPECT_EQ(only_profile(document_with(R"({"protocol": "trojan", "settings": {"address": "flat",
    "port": 1, "password": "p", "servers": [{"address": "listed", "port": 2, "password": "p"}]}})"))
                .address,
            "flat");
  EXPECT_EQ(only_profile(document_with(R"({"protocol": "trojan", "settings": {"address": null,
    "port": 1, "password": "p", "servers": [{"address": "listed", "port": 2, "password": "p"}]}})"))
                .address,
            "listed");
  EXPECT_EQ(only_profile(document_with(R"({"protocol": "vless", "settings": {"address": "flat", "port": 1,
    "id": "flat-user", "vnext": [{"address": "listed", "port": 2, "users": [{"id": "listed-user"}]}]}})"))
                .protocol,
            ProtocolSettings(Vless{"flat-user", std::nullopt, std::nullopt}));
  // The address as the core's address parser reads it: brackets, then white space, off; nothing left is none.
  const Profile bracketed = only_profile(document_with(
      R"({"protocol": "trojan", "settings": {"servers": [{"address": "[ 203.0.113.5\u00a0]", "port": 1,
      "password": "p"}]}})"));
  // The input has a plain space after the bracket and a no-break space before the closing one, so
  // both kinds must be trimmed once the brackets are off.
  EXPECT_EQ(bracketed.address, "203.0.113.5");
  // The name is built from the cleaned address, not from the raw text.
  EXPECT_EQ(bracketed.name, "203.0.113.5:1");
  const ImportedProfiles blank = import_xray_json(document_with(
      R"({"protocol": "trojan", "settings": {"servers": [{"address": "[ ]", "port": 1, "password": "p"}]}})"));
  // Brackets around a space leave nothing, so this is refused with the same message as a missing
  // address.
  EXPECT_TRUE(blank.profiles.empty());
  ASSERT_TRUE(blank.first_refusal);
  EXPECT_EQ(blank.first_refusal->message(), "не удалось разобрать ссылку на сервер: не указан адрес сервера");
  // An empty "users" list reads the user from the server entry itself.
  EXPECT_EQ(only_profile(document_with(R"({"protocol": "vless", "settings": {"vnext": [{"address": "a",
    "port": 1, "id": "server-level", "users": []}]}})"))
                .protocol,
            ProtocolSettings(Vless{"server-level", std::nullopt, std::nullopt}));
}

TEST(XrayImport, StreamSettingsByNetworkAndSecurity) {
  struct Case {
    std::string stream;
    StreamSettings expected;
  };
  // Starts from default settings and changes only what the case names. As whole structs are
  // compared, a field the importer fills by mistake fails the case too.
  const auto make = [](auto fill) {
    StreamSettings s;
    fill(s);
    return s;
  };
  // Several spellings share one network: "websocket" is Ws, "gun" is Grpc, "h2" is Http,
  // "splithttp" is Xhttp. Values that are not text leave the defaults. The tcp header type must be
  // exactly "http", as "HTTP" yields nothing, and "tcpSettings" shuts out "rawSettings" when both
  // are present. Of a list of paths or hosts the first is taken, and a direct "host" beats the one
  // in "headers".
  const std::vector<Case> cases = {
      {"null", {}},
      {R"({"network": 5, "security": 7})", {}},
      {R"({"network": "raw", "rawSettings": {"header": {"type": "http", "request": {"path": ["/a", "/b"],
         "headers": {"Host": ["h1.example", "h2.example"]}}}}})",
       make([](StreamSettings& s) { s.header_type = "http", s.path = "/a", s.host = "h1.example"; })},
      {R"({"network": "tcp", "tcpSettings": {"header": {"type": "HTTP", "request": {"path": ["/a"]}}}})", {}},
      {R"({"network": "tcp", "tcpSettings": {"header": {"type": "none"}}, "rawSettings": {"header": {"type": "http"}}})",
       {}},
      {R"({"network": "tcp", "tcpSettings": {"header": {"type": "http", "request": {"path": "/single"}}}})",
       make([](StreamSettings& s) { s.header_type = "http", s.path = "/single"; })},
      {R"({"network": "ws", "wsSettings": {"path": "/ws", "host": " cdn.example ", "headers": {"Host": "other"}}})",
       make([](StreamSettings& s) { s.network = Network::Ws, s.path = "/ws", s.host = "cdn.example"; })},
      {R"({"network": "websocket", "wsSettings": {"headers": {"Host": ["fromheaders"]}}})",
       make([](StreamSettings& s) { s.network = Network::Ws, s.host = "fromheaders"; })},
      {R"({"network": "httpupgrade", "httpupgradeSettings": {"path": "/up", "headers": {"Host": "h"}}})",
       make([](StreamSettings& s) { s.network = Network::HttpUpgrade, s.path = "/up", s.host = "h"; })},
      {R"({"network": "grpc", "grpcSettings": {"serviceName": "svc", "authority": "auth", "multiMode": true}})",
       make([](StreamSettings& s) {
         // Only a JSON true selects "multi"; the string "true" in the next case leaves the mode
         // unset.
         s.network = Network::Grpc, s.service_name = "svc", s.authority = "auth", s.mode = "multi";
       })},
      {R"({"network": "gun", "grpcSettings": {"serviceName": "svc", "multiMode": "true"}})",
       make([](StreamSettings& s) { s.network = Network::Grpc, s.service_name = "svc"; })},
      {R"({"network": "h2", "httpSettings": {"path": "/h2", "host": ["a.example", "b.example"]}})",
       make([](StreamSettings& s) { s.network = Network::Http, s.path = "/h2", s.host = "a.example"; })},
      {R"({"network": "xhttp", "xhttpSettings": {"path": "/x", "host": "x.example", "mode": "packet-up",
         "extra": {"xPaddingBytes": "100-1000", "noGRPCHeader": false}}})",
       make([](StreamSettings& s) {
         // The extra object is kept as compact JSON text with its keys in alphabetical order, so
         // the expected string does not follow the input order. In the next case "extra" is a
         // string, not an object, and is dropped.
         s.network = Network::Xhttp, s.path = "/x", s.host = "x.example", s.mode = "packet-up",
         s.extra = R"({"noGRPCHeader":false,"xPaddingBytes":"100-1000"})";
       })},
      {R"({"network": "splithttp", "splithttpSettings": {"path": "/s", "extra": "not an object"}})",
       make([](StreamSettings& s) { s.network = Network::Xhttp, s.path = "/s"; })},
      {R"({"network": "hysteria2", "security": "tls"})",
       make([](StreamSettings& s) { s.network = Network::Hysteria, s.security = Security::Tls; })},
      {R"({"security": "tls", "tlsSettings": {"serverName": "sni.example", "alpn": ["h2", "", 5, "http/1.1"],
         "fingerprint": "chrome", "echConfigList": "ech", "pinnedPeerCertSha256": "pin",
         "verifyPeerCertByName": "name"}})",
       make([](StreamSettings& s) {
         // Entries of an alpn list are turned into text one by one: the empty string drops out and
         // the number 5 becomes "5".
         s.security = Security::Tls, s.sni = "sni.example", s.alpn = {"h2", "5", "http/1.1"}, s.fingerprint = "chrome",
         s.ech_config_list = "ech", s.pinned_peer_cert_sha256 = "pin", s.verify_peer_cert_by_name = "name";
       })},
      {R"({"security": "xtls", "tlsSettings": {"alpn": "h2, ,http/1.1"}})", make([](StreamSettings& s) {
         // An alpn given as one string is split at commas, then trimmed, and blank pieces are
         // dropped: "h2, ,http/1.1" gives two entries. The older name "xtls" is read as plain TLS.
         s.security = Security::Tls, s.alpn = {"h2", "http/1.1"};
       })},
      {R"({"security": "tls", "tlsSettings": {"alpn": 2}})",
       make([](StreamSettings& s) { s.security = Security::Tls; })},
      {R"({"security": "reality", "realitySettings": {"serverName": "r.example", "fingerprint": "firefox",
         "password": "pw-key", "publicKey": "pbk", "shortId": "ab", "spiderX": "/", "mldsa65Verify": "mv",
         "alpn": ["h2"]}, "tlsSettings": {"serverName": "ignored"}})",
       make([](StreamSettings& s) {
         // "password" takes precedence over "publicKey" for the public key; the next case shows
         // the fallback. The alpn list is not taken over under reality, and "tlsSettings" is
         // ignored.
         s.security = Security::Reality, s.sni = "r.example", s.fingerprint = "firefox", s.public_key = "pw-key",
         s.short_id = "ab", s.spider_x = "/", s.mldsa65_verify = "mv";
       })},
      {R"({"security": "reality", "realitySettings": {"publicKey": "pbk"}})",
       make([](StreamSettings& s) { s.security = Security::Reality, s.public_key = "pbk"; })},
  };
  for (const Case& c : cases) EXPECT_EQ(stream_of(c.stream), c.expected) << c.stream;
}

TEST(XrayImportHelpers, ScalarTextFirstTextAndUnsigned) {
  struct TextCase {
    std::string value;
    std::optional<std::string> scalar;
    std::optional<std::string> first;
  };
  // The two helpers differ only for arrays: json_scalar_text gives nothing, while json_first_text
  // gives the first entry. Text is trimmed, empty text counts as no value, numbers turn into their
  // text, and booleans do not.
  const std::vector<TextCase> text_cases = {
      {R"(" a ")", "a", "a"},
      {R"("")", std::nullopt, std::nullopt},
      {"12", "12", "12"},
      {"-1.5", "-1.5", "-1.5"},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {R"(["x", "y"])", std::nullopt, "x"},
      {"[]", std::nullopt, std::nullopt},
      {R"({"a": 1})", std::nullopt, std::nullopt},
  };
  for (const TextCase& c : text_cases) {
    const Json value = json(c.value);
    EXPECT_EQ(json_scalar_text(&value), c.scalar) << c.value;
    EXPECT_EQ(json_first_text(&value), c.first) << c.value;
  }
  // A null pointer is valid input and means no value.
  EXPECT_EQ(json_scalar_text(nullptr), std::nullopt);

  struct NumberCase {
    std::string value;
    std::optional<std::uint64_t> number;
  };
  // 18446744073709551615 is 2^64 - 1, the largest value that fits; the quoted number one higher
  // gives nothing instead of wrapping to 0. Text may have one leading plus and outer spaces, but
  // then needs digits alone, so "+", "++1" and "1e3" fail.
  const std::vector<NumberCase> number_cases = {
      {"0", 0},         {"18446744073709551615", 18446744073709551615u},
      {R"("+7")", 7},   {R"(" 8 ")", 8},
      {"-1", {}},       {"1.0", {}},
      {R"("+")", {}},   {R"("++1")", {}},
      {R"("1e3")", {}}, {R"("18446744073709551616")", {}},
      {"true", {}},
  };
  for (const NumberCase& c : number_cases) {
    const Json value = json(c.value);
    EXPECT_EQ(json_unsigned(&value), c.number) << c.value;
  }
  // The protocol name alone decides: the accepted outbound below has no settings at all. A name
  // wrapped in an array is not unwrapped, and letter case does not matter.
  EXPECT_FALSE(is_importable_outbound(json(R"({"protocol": "socks"})")));
  EXPECT_FALSE(is_importable_outbound(json(R"({"protocol": ["vless"]})")));
  EXPECT_TRUE(is_importable_outbound(json(R"({"protocol": "ShadowSocks"})")));
}

}  // namespace
}  // namespace vpn_core
