// Which routing rules global mode keeps as narrow exceptions: a rule is narrow when one of its conditions, as the
// core matches it, holds only for a small share of what a user visits; a list when every entry is.

#include "core/connection/outside_document/narrow_conditions.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/connection/outside_document/domain_entries.h"

namespace vpn_core {
namespace {

// The rule is kept as JSON text, not as a parsed value, so that a failed check can print it just
// as it was written.
struct Case {
  std::string rule;
  bool narrow;
};

// Each text is parsed on its own and checked with EXPECT, so one wrong row does not hide the rows
// after it.
void expect_narrow(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(has_narrow_condition(Json::parse(c.rule)), c.narrow) << c.rule;
}

// Here domain_entry_is_narrow gets single entries, without a rule around them; the tests of lists
// below go through has_narrow_condition. The kind alone does not decide: "domain:example.ru" is
// narrow, "domain:com" is not.
TEST(NarrowConditions, ADomainEntryIsNarrowWhenItLeavesOutMostOrdinaryNames) {
  struct Entry {
    const char* entry;
    bool narrow;
  };
  // The kind is read in any letter case, as "GEOSITE:" and "Keyword:." show. For a regexp the
  // breadth of what it matches counts: \.ru$ takes one zone and is narrow, but the same pattern
  // with com, net and org as alternatives is not. An entry with nothing after its kind counts as
  // not narrow.
  const Entry entries[] = {
      {"geosite:cn", true},
      {"GEOSITE:category-ru", true},
      {"ext:geosite.dat:ru", true},
      {"ext-domain:custom.dat:x", true},
      {"ext-site:custom.dat:x@ads", true},
      {"domain:example.ru", true},
      {"full:x.example", true},
      {"dotless:intranet", true},
      {"example.ru", true},
      {"keyword:yandex", true},
      {"keyword:YANDEX", true},
      {"regexp:\\.ru$", true},
      {"regexp:^[a-z]+$", true},
      {"regexp:(^|\\.)example\\.(ru|org)$", true},
      // Plain entries are found anywhere in the name: "." is in every dotted one.
      {".", false},
      {"keyword:.", false},
      {"Keyword:.", false},
      {"regexp:\\.", false},
      {"regexp:.", false},
      {"regexp:[a-z]", false},
      {"regexp:[^.]\\.[^.]", false},
      {"regexp:\\.(com|net|org|ru)$", false},
      // A zone or a label most names share.
      {"domain:com", false},
      {"keyword:www", false},
      {"regexp:^www\\.", false},
      {"keyword:com", false},
      // Nothing after the kind, and patterns Go's regexp refuses.
      {"", false},
      {"keyword:", false},
      {"domain:", false},
      {"full:", false},
      {"geosite:", false},
      {"regexp:(", false},
      {"regexp:\\C", false},
  };
  // The entry itself is the failure text; for the empty entry that text is blank.
  for (const Entry& e : entries) EXPECT_EQ(domain_entry_is_narrow(e.entry), e.narrow) << e.entry;
}

TEST(NarrowConditions, ADomainListIsNarrowWhenEveryEntryIsUnderEverySpelling) {
  const Case cases[] = {
      {R"({"domain": ["geosite:cn", "domain:example.ru"]})", true},
      {R"({"domain": "domain:example.ru,keyword:yandex"})", true},
      {R"({"Domains": ["full:x.example"]})", true},
      {R"({"domain": ["geosite:cn", "keyword:."]})", false},
      {R"({"domain": "domain:example.ru,"})", false},
      {R"({"domain": ["domain:example.ru"], "domains": ["regexp:\\."]})", false},
      {R"({"Domain": ["domain:example.ru"], "domain": ["keyword:."]})", false},
      {R"({"domain": ["domain:example.ru"], "domain\u017F": null})", false},
      {R"({"domain": []})", false},
      {R"({"domain": null})", false},
      {R"({"domain": ["geosite:cn", 5]})", false},
      {R"({"domain": {"x": "geosite:cn"}})", false},
  };
  expect_narrow(cases);
}

// The entries are judged together and for each family apart. A list fails as soon as its entries
// jointly cover the public addresses of IPv4 or of IPv6, even if no single entry does.
TEST(NarrowConditions, AnAddressListIsNarrowWithoutReversalsWhenItLeavesOutPublicAddressesOfEachFamily) {
  const Case cases[] = {
      {R"({"ip": ["203.0.113.0/24"]})", true},
      {R"({"ip": ["203.0.113.7", "2001:db8::/32"]})", true},
      {R"({"ip": ["geoip:ru"]})", true},
      {R"({"ip": ["GeoIP:RU", "ext:geoip.dat:cn", "ext-ip:geoip.dat:US", "EXT-IP:custom.dat:x"]})", true},
      {R"({"ip": ["10.0.0.0/8", "192.168.0.0/16", "fc00::/7"]})", true},
      {R"({"ip": ["0.0.0.0/1", "2001:db8::/32"]})", true},
      {R"({"ip": "[203.0.113.0]/24"})", true},
      // Every public address of one family.
      {R"({"ip": ["0.0.0.0/0"]})", false},
      {R"({"ip": ["::/0"]})", false},
      {R"({"ip": ["[::]/0"]})", false},
      {R"({"ip": ["0.0.0.0/1", "128.0.0.0/1"]})", false},
      {R"({"ip": ["::ffff:0:0/96"]})", false},
      {R"({"ip": ["::ffff:0.0.0.0/97", "::ffff:128.0.0.0/97"]})", false},
      {R"({"ip": ["geoip:cn", "::/0"]})", false},
      // Reversed, before the entry or before the code, any number of times.
      {R"({"ip": ["!203.0.113.7"]})", false},
      {R"({"ip": ["!!geoip:private"]})", false},
      {R"({"ip": ["!geoip:aq"]})", false},
      {R"({"ip": ["geoip:!aq"]})", false},
      {R"({"ip": ["ext:geoip.dat:cn", "!geoip:cn"]})", false},
      {R"({"ip": ["ext:geoip.dat:us", "ext-ip:geoip.dat:!us"]})", false},
      // What the core refuses or does not read as a list.
      {R"({"ip": ["203.0.113.0/33"]})", false},
      {R"({"ip": ["geoip:"]})", false},
      {R"({"ip": ["203.0.113.7", "x"]})", false},
      {R"({"ip": []})", false},
      {R"({"ip": 7})", false},
  };
  expect_narrow(cases);
}

// An entry is matched as the beginning of a protocol name, so the single letters "h", "t" and "q"
// already take http, tls and quic. A change to comparing whole names would wrongly make that list
// narrow.
TEST(NarrowConditions, AProtocolListIsNarrowWhenNoEntryBeginsACommonProtocol) {
  // An empty entry beside a real one does no harm here, unlike in a domain list: "bittorrent," is
  // narrow. A list with nothing but empty entries is not. Neither the capital in "Q" nor the space
  // in " h" hides the common protocol behind it.
  const Case cases[] = {
      {R"({"protocol": ["bittorrent"]})", true},
      {R"({"protocol": "bittorrent,"})", true},
      {R"({"protocol": ["h", "t", "q"]})", false},
      {R"({"protocol": ["bittorrent", "tls"]})", false},
      {R"({"protocol": ["http"]})", false},
      {R"({"protocol": ["Q"]})", false},
      {R"({"protocol": [" h"]})", false},
      {R"({"protocol": ["", ""]})", false},
      {R"({"protocol": ""})", false},
  };
  expect_narrow(cases);
}

// A path that ends in a slash or backslash stands for a folder and so for whatever programs run
// from it. One such entry makes the list broad, even next to "telegram.exe".
TEST(NarrowConditions, AProcessListIsNarrowWhenItNamesProgramsAndNoFolder) {
  // After JSON decoding the third rule reads C:\Games\game.exe, a program, and the sixth reads
  // C:\, a folder. "self/" and "xray/" fail as well, "/ " shows that a space at the end does not
  // hide the folder, and ".EXE" holds no name in front of its suffix.
  const Case cases[] = {
      {R"({"process": ["telegram.exe"]})", true},
      {R"({"process": ["C:/Program Files/qBittorrent/qbittorrent.exe", "/usr/bin/transmission-gtk"]})", true},
      {R"({"process": ["C:\\Games\\game.exe"]})", true},
      {R"({"process": ["/"]})", false},
      {R"({"process": ["C:/", "D:/"]})", false},
      {R"({"process": ["C:\\"]})", false},
      {R"({"process": ["self/"]})", false},
      {R"({"process": ["xray/"]})", false},
      {R"({"process": ["telegram.exe", "/usr/"]})", false},
      {R"({"process": ["/ "]})", false},
      {R"({"process": ["telegram.exe", ""]})", false},
      {R"({"process": [".EXE"]})", false},
  };
  expect_narrow(cases);
}

// What counts is whether 80 or 443 is taken, not how many ports are: "1-79,81-442,444-65535" takes
// 65533 ports and is narrow, while "80" takes one and is not.
TEST(NarrowConditions, APortListIsNarrowWhenItTakesNeitherWebPort) {
  // "1-442,444-65535" steps around 443 but still holds 80. White space after a comma is skipped,
  // so the tab in the eighth rule does not hide its 80. A range that runs backwards, a leading
  // zero, port 0 and an empty text make the condition not narrow.
  const Case cases[] = {
      {R"({"port": "6881-6889"})", true},
      {R"({"port": "6881-6889, 51413"})", true},
      {R"({"port": 22})", true},
      {R"({"port": "1-79,81-442,444-65535"})", true},
      {R"({"port": "443"})", false},
      {R"({"port": 80})", false},
      {R"({"port": "1-442,444-65535"})", false},
      {R"({"port": "6881-6889,\t80"})", false},
      {R"({"port": "6889-6881"})", false},
      {R"({"port": "022"})", false},
      {R"({"port": 0})", false},
      {R"({"port": ""})", false},
  };
  expect_narrow(cases);
}

// Conditions on the source, the user, the inbound or the network say nothing about which sites are
// visited, so even the single source port 6881 does not count. A value that looks narrow under
// another key, such as "geosite:cn" in ruleTag, is ignored, and a rule that is an array instead of
// an object is not narrow.
TEST(NarrowConditions, OtherConditionsNeverMakeARuleNarrow) {
  const Case cases[] = {
      {R"({"sourcePort": "1024-65535"})", false},
      {R"({"sourcePort": "6881"})", false},
      {R"({"network": "udp"})", false},
      {R"({"inboundTag": ["socks-in"]})", false},
      {R"({"source": ["192.0.2.1"]})", false},
      {R"({"sourceIP": ["192.0.2.1"]})", false},
      {R"({"user": ["a@b"]})", false},
      {R"({"attrs": {":method": "GET"}})", false},
      {R"({"localIP": ["127.0.0.1"], "localPort": "10808"})", false},
      {R"({"vlessRoute": "7"})", false},
      {R"({"localOS": ["linux"]})", false},
      {R"({"network": "tcp", "outboundTag": "direct", "ruleTag": "geosite:cn", "type": "field"})", false},
      {R"(["ip", "203.0.113.0/24"])", false},
      // One narrow condition is enough, whatever the others are.
      {R"({"sourcePort": "1024-65535", "network": "tcp,udp", "domain": ["geosite:cn"]})", true},
      {R"({"ip": ["0.0.0.0/0"], "protocol": ["bittorrent"]})", true},
      {R"({"PORT": "6881-6889"})", true},
  };
  expect_narrow(cases);
}

}  // namespace
}  // namespace vpn_core
