#include "core/base/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/lib/test_paths.h"

namespace vpn_core {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD

nlohmann::json load_url_cases() {
  std::ifstream file(orvane_test::test_data_dir() / "core/base/url_cases.json");
  return nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
}

// The URL API's "host", "search" and "hash": the parts with their separators, empty when absent or empty.
std::string api_host(const Url& url) {
  std::string host = url.host.value_or("");
  if (url.port) host += ':' + std::to_string(*url.port);
  return host;
}

std::string with_prefix(char prefix, const std::optional<std::string>& part) {
  return part && !part->empty() ? prefix + *part : "";
}

std::string without_brackets(std::string host) {
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  return host;
}

TEST(UrlTableTest, MatchesTheReferenceImplementation) {
  const nlohmann::json cases = load_url_cases();
  ASSERT_TRUE(cases.is_array()) << "url_cases.json is missing or not valid JSON";
  ASSERT_GT(cases.size(), 100u);
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    SCOPED_TRACE("input: " + nlohmann::json(input).dump());
    const auto url = parse_url(input);
    if (c.value("failure", false)) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), c.at("href"));
    EXPECT_EQ(url->scheme, c.at("scheme"));
    EXPECT_EQ(url->username, c.at("username"));
    EXPECT_EQ(url->password, c.at("password"));
    EXPECT_EQ(api_host(*url), c.at("host"));
    EXPECT_EQ(url->host.value_or(""), c.at("hostname"));
    EXPECT_EQ(url->hostname(), without_brackets(c.at("hostname")));
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", c.at("port"));
    EXPECT_EQ(url->path, c.at("pathname"));
    EXPECT_EQ(with_prefix('?', url->query), c.at("search"));
    EXPECT_EQ(with_prefix('#', url->fragment), c.at("hash"));
    EXPECT_EQ(parse_url(url->href()), url) << "the serialization must read back as the same URL";
  }
}

TEST(UrlTest, TellsTheKindOfHost) {
  const struct {
    std::string_view input;
    HostKind kind;
  } cases[] = {
      {"http://example.com/", HostKind::Domain},
      {"https://xn--p1ai/", HostKind::Domain},
      {"http://0x7f.1/", HostKind::Ipv4},
      {"http://[::1]/", HostKind::Ipv6},
      {"sc://[::1]/", HostKind::Ipv6},
      {"sc://Host/", HostKind::Opaque},
      {"sc://1.2.3.4/", HostKind::Opaque},
      {"sc://", HostKind::Empty},
      {"sc:///x", HostKind::Empty},
      {"file:///x", HostKind::Empty},
      {"file://localhost/x", HostKind::Empty},
      {"file://host/x", HostKind::Domain},
      {"file://127.1/x", HostKind::Ipv4},
      {"file:x", HostKind::Empty},
      {"sc:/x", HostKind::None},
      {"sc:x", HostKind::None},
      {"mailto:someone@example.com", HostKind::None},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host_kind, c.kind) << c.input;
    EXPECT_EQ(url->host.has_value(), c.kind != HostKind::None) << c.input;
  }
}

TEST(UrlTest, KeepsAnEmptyQueryOrFragmentApartFromNone) {
  const struct {
    std::string_view input;
    std::optional<std::string_view> query, fragment;
    bool opaque_path;
  } cases[] = {
      {"http://h/", std::nullopt, std::nullopt, false},
      {"http://h/?", "", std::nullopt, false},
      {"http://h/#", std::nullopt, "", false},
      {"http://h/?#", "", "", false},
      {"http://h/?a#b", "a", "b", false},
      {"http://h/?#?", "", "?", false},
      {"sc:x", std::nullopt, std::nullopt, true},
      {"sc:x?", "", std::nullopt, true},
      {"sc:?#", "", "", true},
      {"sc:/x", std::nullopt, std::nullopt, false},
      {"sc://h", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->query, c.query) << c.input;
    EXPECT_EQ(url->fragment, c.fragment) << c.input;
    EXPECT_EQ(url->has_opaque_path, c.opaque_path) << c.input;
    EXPECT_EQ(url->href(), c.input) << c.input;
  }
}

TEST(UrlTest, GivesThePortOrTheSchemeDefault) {
  const struct {
    std::string_view input;
    std::optional<std::uint16_t> port, port_or_default;
  } cases[] = {
      {"https://h/", std::nullopt, 443},       {"https://h:443/", std::nullopt, 443},
      {"https://h:8443/", 8443, 8443},         {"http://h:0/", 0, 0},
      {"ws://h/", std::nullopt, 80},           {"wss://h/", std::nullopt, 443},
      {"ftp://h/", std::nullopt, 21},          {"file:///x", std::nullopt, std::nullopt},
      {"sc://h/", std::nullopt, std::nullopt}, {"vless://u@h:443", 443, 443},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->port, c.port) << c.input;
    EXPECT_EQ(url->port_or_default(), c.port_or_default) << c.input;
  }
}

TEST(UrlTest, KnowsTheSpecialSchemes) {
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    EXPECT_TRUE(is_special_scheme(scheme)) << scheme;
  }
  for (const std::string_view scheme : {"", "HTTP", "vless", "ss", "httpss", "htt"}) {
    EXPECT_FALSE(is_special_scheme(scheme)) << scheme;
  }
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("vless"), std::nullopt);
  EXPECT_TRUE(parse_url("HTTPS://h/")->is_special());
  EXPECT_FALSE(parse_url("vless://h/")->is_special());
}

TEST(UrlTest, ReadsIllFormedUtf8AsReplacementCharacters) {
  const auto url = parse_url("http://h/\xFF?\xC3#\xED\xA0\x80");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path, "/%EF%BF%BD");
  EXPECT_EQ(url->query, "%EF%BF%BD");
  EXPECT_EQ(url->fragment, "%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse_url("http://\xFF/")) << "U+FFFD is not allowed in a domain";
  EXPECT_EQ(parse_url("sc://a\xFF/")->host, "a%EF%BF%BD");
}

TEST(UrlTest, NeverMapsDeviationCharactersTheTransitionalWay) {
  // libidn2 refuses the emoji in non-transitional mode, and its transitional mode would turn "ß" into "ss". Such a
  // label is refused; browsers read it as xn--fa-hia07242c.
  EXPECT_FALSE(parse_url("http://fa\xC3\x9F\xF0\x9F\x98\x80.de/"));
  EXPECT_EQ(parse_url("http://fa\xC3\x9F.de/")->host, "xn--fa-hia.de");
  EXPECT_EQ(parse_url("http://fa\xF0\x9F\x98\x80.de/")->host, "xn--fa-oo82a.de");
}

// Inputs of megabytes: each must finish in linear time (a quadratic step would time out) and keep its meaning.
// Long results are compared with EXPECT_TRUE so that a failure does not print megabytes.
TEST(UrlTest, HandlesHugeInputs) {
  const auto repeat = [](std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
  };
  constexpr std::size_t mega = 1 << 20;

  const auto long_path = parse_url("http://h/" + std::string(4 * mega, 'a'));
  ASSERT_TRUE(long_path);
  EXPECT_EQ(long_path->path.size(), 4 * mega + 1);

  EXPECT_EQ(parse_url("http://h/" + repeat("../", mega) + "x")->path, "/x");
  EXPECT_EQ(parse_url("http://h/" + repeat("a/", mega / 2) + repeat("%2e%2e/", mega / 2))->path, "/");
  EXPECT_TRUE(parse_url("http://" + repeat("@", mega) + "h/")->username == repeat("%40", mega - 1));
  // Every ":" after the first is encoded: "u" and "pu%3Apu%3A...p".
  const auto userinfo = parse_url("http://" + repeat("u:p", mega) + "@h/");
  ASSERT_TRUE(userinfo);
  EXPECT_EQ(userinfo->username, "u");
  EXPECT_EQ(userinfo->password.size(), 5 * mega - 4);
  EXPECT_FALSE(parse_url("http://h:" + std::string(mega, '9') + "/"));
  EXPECT_EQ(parse_url("http://h:" + std::string(mega, '0') + "80/")->port, std::nullopt);
  EXPECT_EQ(parse_url("http://" + repeat("a.", mega) + "com/")->host->size(), 2 * mega + 3);
  EXPECT_EQ(parse_url("sc://" + repeat("A.", mega))->host->size(), 2 * mega);
  EXPECT_TRUE(parse_url("http://" + repeat("\xC3\xA9.", 20000) + "com/")->host == repeat("xn--9ca.", 20000) + "com");
  EXPECT_FALSE(parse_url("http://" + repeat("1.", mega) + "1/"));
  EXPECT_FALSE(parse_url("http://[" + repeat(":", mega) + "]/"));
  EXPECT_FALSE(parse_url("http://h" + repeat("<", mega) + "/"));
  EXPECT_EQ(parse_url("http://h/?" + repeat("%", 4 * mega))->query->size(), 4 * mega);
  EXPECT_TRUE(parse_url("http://h/#" + repeat(" ", mega) + "x")->fragment == repeat("%20", mega) + "x");
  EXPECT_EQ(parse_url("http://h/" + repeat("\t\n", mega))->href(), "http://h/");
  EXPECT_EQ(parse_url(repeat("a", 4 * mega) + ":x")->scheme.size(), 4 * mega);
  EXPECT_FALSE(parse_url(repeat(" ", 4 * mega)));
}

TEST(PercentDecodeTest, DecodesTheTable) {
  const struct {
    std::string_view text;
    std::string decoded;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"%41%42", "AB"},
      {"%4a%4A", "JJ"},
      {"%C3%A9", "\xC3\xA9"},
      {"%ff%FE", "\xFF\xFE"},
      {"%00", std::string(1, '\0')},
      {"+%20", "+ "},
      {"%", "%"},
      {"%4", "%4"},
      {"a%2", "a%2"},
      {"%zz", "%zz"},
      {"%g1", "%g1"},
      {"%1g", "%1g"},
      {"%%41", "%A"},
      {"%4%41", "%4A"},
      {"%2541", "%41"},  // one round only
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

TEST(PercentEncodeTest, EncodesEachSet) {
  const std::string probe = " \"#'/:;<=>?@[\\]^`{|}~\x1F\x7F\xC3\xA9%aZ0";
  const struct {
    PercentEncodeSet set;
    std::string_view encoded;
  } cases[] = {
      {PercentEncodeSet::C0Control, " \"#'/:;<=>?@[\\]^`{|}~%1F%7F%C3%A9%aZ0"},
      {PercentEncodeSet::Fragment, "%20%22#'/:;%3C=%3E?@[\\]^%60{|}~%1F%7F%C3%A9%aZ0"},
      {PercentEncodeSet::Query, "%20%22%23'/:;%3C=%3E?@[\\]^`{|}~%1F%7F%C3%A9%aZ0"},
      {PercentEncodeSet::SpecialQuery, "%20%22%23%27/:;%3C=%3E?@[\\]^`{|}~%1F%7F%C3%A9%aZ0"},
      {PercentEncodeSet::Path, "%20%22%23'/:;%3C=%3E%3F@[\\]^%60%7B|%7D~%1F%7F%C3%A9%aZ0"},
      {PercentEncodeSet::Userinfo, "%20%22%23'%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~%1F%7F%C3%A9%aZ0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(probe, c.set), c.encoded) << static_cast<int>(c.set);
    EXPECT_EQ(percent_decode(c.encoded), probe) << static_cast<int>(c.set);
  }
  EXPECT_EQ(percent_encode(std::string(1, '\0'), PercentEncodeSet::C0Control), "%00");
}

TEST(FormUrlencodedTest, ParsesTheTable) {
  const struct {
    std::string_view query;
    Pairs pairs;
  } cases[] = {
      {"", {}},
      {"a=b", {{"a", "b"}}},
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"a", {{"a", ""}}},
      {"a=", {{"a", ""}}},
      {"=b", {{"", "b"}}},
      {"=", {{"", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"&&a=1&&&b&", {{"a", "1"}, {"b", ""}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"%2B=%26%3D", {{"+", "&="}}},
      {"k=+%2B+%41++", {{"k", " + A  "}}},
      {"k=%+1&%+=+%", {{"k", "% 1"}, {"% ", " %"}}},
      {"a=%zz%", {{"a", "%zz%"}}},
      {"k=%C3%A9&%E2%82%AC", {{"k", "\xC3\xA9"}, {"\xE2\x82\xAC", ""}}},
      {"k=\xC3\xA9", {{"k", "\xC3\xA9"}}},
      {"k=%ff", {{"k", replacement}}},
      {"k=\xFF", {{"k", replacement}}},
      {"k=%F0%9F%98", {{"k", replacement}}},
      {"k=%ED%A0%80", {{"k", replacement + replacement + replacement}}},
      {"%EF%BB%BFk=v", {{"\xEF\xBB\xBFk", "v"}}},  // a byte order mark is kept
      {"%00=x", {{std::string(1, '\0'), "x"}}},
      {"?a=1", {{"?a", "1"}}},  // a leading "?" is not stripped
      {"a=1;b=2", {{"a", "1;b=2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.query), c.pairs) << c.query;
}

TEST(FormUrlencodedTest, ReadsAParsedQuery) {
  const auto url = parse_url("vless://id@h:443?type=ws&path=%2Fws%3Fed%3D2048&host=a+b#x");
  ASSERT_TRUE(url && url->query);
  EXPECT_EQ(parse_form_urlencoded(*url->query), (Pairs{{"type", "ws"}, {"path", "/ws?ed=2048"}, {"host", "a b"}}));
}

}  // namespace
}  // namespace vpn_core
