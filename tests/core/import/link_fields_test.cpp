/*
 * Checks the helpers that take a link apart: query pairs and flags, security words, ALPN lists,
 * host and port, and the profile name. Most tests give an input text and its exact result, and
 * refusals are compared as "kind: text" through error_summary. The query tests first build the
 * parameters with link_query_params and then look them up by lower-case key, so parsing and lookup
 * are checked together.
 */
#include "core/import/link_fields.h"

#include <gtest/gtest.h>

#include "tests/core/import/link_expect.h"

namespace vpn_core {
namespace {

TEST(LinkQueryParams, LowerCasesKeysTrimsValuesDropsEmptiesAndKeepsTheLast) {
  // Values are trimmed after decoding: "+%09+" becomes space, tab, space and then nothing, so
  // "host" counts as absent. "sid=&sid=s" and "fp=f&fp=" both keep the non-empty value, whichever
  // side the empty one is on.
  const LinkQueryParams params = link_query_params(
      "SNI=a&sni=b&Peer=%20p%20&mode=&host=+%09+&Path=%2Fws%3Fed%3D2048&extra=1+2&sid=&sid=s&fp=f&fp=&x=1");
  EXPECT_EQ(query_param(params, "sni"), "b");
  EXPECT_EQ(query_param(params, "peer"), "p");
  EXPECT_EQ(query_param(params, "mode"), std::nullopt);
  EXPECT_EQ(query_param(params, "host"), std::nullopt);
  EXPECT_EQ(query_param(params, "path"), "/ws?ed=2048");
  EXPECT_EQ(query_param(params, "extra"), "1 2");
  EXPECT_EQ(query_param(params, "sid"), "s");
  EXPECT_EQ(query_param(params, "fp"), "f");  // a later empty value is dropped, not a reset
  // Bytes that are not UTF-8 are replaced and do not fail the query: 0xFF and 0xFE each become
  // U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(query_param(link_query_params("authority=%FF%FE"), "authority"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // None of these gives "sni" a value: "=sni" has an empty key, and "sni" has no "=".
  for (const char* nothing : {"", "&&=&", "=sni", "sni"}) {
    EXPECT_EQ(query_param(link_query_params(nothing), "sni"), std::nullopt) << nothing;
  }
  // A decoded value holding "&" or "=" does not split the pairs after it; a decoded key is matched too, and a pair
  // of a key that is never looked up (decoded or not) leaves the others alone.
  const LinkQueryParams decoded = link_query_params("Path=%2Fa%26b%3Dc&o%74her=%2F&TYPE=ws&fl%6Fw=v+1&pbk=k");
  EXPECT_EQ(query_param(decoded, "path"), "/a&b=c");
  EXPECT_EQ(query_param(decoded, "type"), "ws");
  // The key "fl%6Fw" decodes to "flow", and "+" in the value is read as a space.
  EXPECT_EQ(query_param(decoded, "flow"), "v 1");
  EXPECT_EQ(query_param(decoded, "pbk"), "k");
}

// Links copied from web pages and chat exports have their "&" written as "&amp;".
TEST(LinkQueryParams, TheAmpEntitySeparatesPairsToo) {
  // Both separators are mixed in one query, and the closing "&amp;" leaves an empty piece that
  // must be ignored.
  const LinkQueryParams params =
      link_query_params("type=ws&amp;security=tls&amp;SNI=t.example&host=h&amp;Path=%2Fws%3Fed%3D2048&amp;");
  EXPECT_EQ(query_param(params, "type"), "ws");
  EXPECT_EQ(query_param(params, "security"), "tls");
  EXPECT_EQ(query_param(params, "sni"), "t.example");
  EXPECT_EQ(query_param(params, "host"), "h");
  EXPECT_EQ(query_param(params, "path"), "/ws?ed=2048");
  EXPECT_EQ(query_param(link_query_params("&amp;sni=a&amp;&amp;fp=b"), "fp"), "b");
  EXPECT_EQ(query_param(link_query_params("&amp;sni=a&amp;&amp;fp=b"), "sni"), "a");
  // Only that entity, and only once: "&amp;amp;" leaves the key "amp;sni", and values keep what they hold.
  EXPECT_EQ(query_param(link_query_params("type=ws&amp;amp;sni=a"), "sni"), std::nullopt);
  // The separator is looked for in the raw text, before decoding. "%26amp%3B" turns into "&amp;"
  // only afterwards, so it stays part of the value.
  EXPECT_EQ(query_param(link_query_params("path=%2Fa%26amp%3Bb&amp;x=1"), "path"), "/a&amp;b");
  // The entity is matched in lower case: "&AMP;fp=b" is split at the bare "&", which leaves the
  // key "amp;fp" after lower-casing.
  EXPECT_EQ(query_param(link_query_params("sni=a&AMP;fp=b"), "fp"), std::nullopt);
}

TEST(LinkQueryParams, QueryPairEnds) {
  struct Case {
    std::string query;
    std::size_t start;
    std::size_t end;
    std::size_t next;
  };
  // The result is the end of the pair that begins at start, and next is where the following pair
  // begins. In "a=1&amp;b=2" the first pair ends at 3, and the separator of five characters puts
  // next at 8. In "a&am" the entity is incomplete, so one character is skipped and next is 2. At
  // the end of the text next equals its length.
  const std::vector<Case> cases = {
      {"a=1&b=2", 0, 3, 4}, {"a=1&amp;b=2", 0, 3, 8}, {"a=1&amp;b=2", 8, 11, 11},
      {"a=1", 0, 3, 3},     {"&amp;", 0, 0, 5},       {"a&am", 0, 1, 2},
      {"", 0, 0, 0},        {"a=1&", 0, 3, 4},        {"a&amp;amp;b", 0, 1, 6},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a call that leaves next unset fails the check below.
    std::size_t next = 99;
    EXPECT_EQ(query_pair_end(c.query, c.start, next), c.end) << c.query << " from " << c.start;
    EXPECT_EQ(next, c.next) << c.query << " from " << c.start;
  }
}

TEST(LinkQueryParams, FlagsAreOneOrTrue) {
  for (const std::string query : {"allowinsecure=1", "allowInsecure=TRUE", "allowinsecure=True"}) {
    EXPECT_TRUE(query_flag(link_query_params(query), "allowinsecure")) << query;
  }
  // The whole value must match, so "11" is not a flag that is set, and neither is "yes".
  for (const std::string query : {"allowinsecure=0", "allowinsecure=yes", "allowinsecure=", "allowinsecure=11", ""}) {
    EXPECT_FALSE(query_flag(link_query_params(query), "allowinsecure")) << query;
  }
}

TEST(SecurityWord, KnownWordsInAnyCase) {
  // A missing word means no encryption, the same as "none", while "xtls" below is read as TLS.
  EXPECT_EQ(parse_security_word(""), Security::None);
  EXPECT_EQ(parse_security_word(" None "), Security::None);
  EXPECT_EQ(parse_security_word("TLS"), Security::Tls);
  EXPECT_EQ(parse_security_word("xtls"), Security::Tls);
  EXPECT_EQ(parse_security_word("Reality"), Security::Reality);
  // The refusal quotes the word after trimming and lower-casing, so " AUTO " is reported as
  // «auto».
  const auto refused = parse_security_word(" AUTO ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_summary(refused.error()), "ProfileParse: неизвестный тип шифрования «auto»");
}

TEST(Alpn, SplitsTrimsAndDropsEmptyPieces) {
  EXPECT_EQ(split_alpn(std::nullopt), std::vector<std::string>{});
  // The middle piece is a single space, which is empty once trimmed and so is dropped.
  EXPECT_EQ(split_alpn("h2, ,http/1.1"), (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_EQ(split_alpn(",,"), std::vector<std::string>{});
  EXPECT_EQ(split_alpn("h3"), std::vector<std::string>{"h3"});
}

TEST(SplitHostPort, HostsAndPorts) {
  struct Case {
    std::string text;
    std::string host;
    std::uint16_t port;
  };
  // Without brackets the last ":" separates the port, so "::1:443" gives the host "::1". Brackets
  // are removed from the host, and its letter case is kept. One leading "+" and leading zeros are
  // accepted, and the port range is 0 to 65535 with both ends included.
  const std::vector<Case> accepted = {
      {"h:443", "h", 443},     {"h:+443", "h", 443},
      {" h:0 ", "h", 0},       {"h:65535", "h", 65535},
      {"h:00443", "h", 443},   {"[2001:db8::1]:8388", "2001:db8::1", 8388},
      {"::1:443", "::1", 443}, {"Host.Example:1", "Host.Example", 1},
  };
  for (const auto& [text, host, port] : accepted) {
    const auto split = split_host_port(text);
    // ASSERT ends the test here, because the lines below dereference the result.
    ASSERT_TRUE(split) << text;
    EXPECT_EQ(split->host, host);
    EXPECT_EQ(split->port, port);
  }
  struct Refusal {
    std::string text;
    std::string error;
  };
  // A bad port is quoted as written, even when it is empty. After a closing bracket the port needs
  // its ":", so "[::1]443" counts as having no port, while a bracket that is never closed is an
  // address error. An empty host is refused with or without brackets.
  const std::vector<Refusal> refused = {
      {"h:65536", "ProfileParse: некорректный порт «65536»"},
      {"h:-1", "ProfileParse: некорректный порт «-1»"},
      {"h:", "ProfileParse: некорректный порт «»"},
      {"h:+", "ProfileParse: некорректный порт «+»"},
      {"h:4 43", "ProfileParse: некорректный порт «4 43»"},
      {"h:++1", "ProfileParse: некорректный порт «++1»"},
      {"[::1]443", "ProfileParse: в ссылке не указан порт"},
      {"[::1]", "ProfileParse: в ссылке не указан порт"},
      {"[::1:443", "ProfileParse: некорректный IPv6-адрес"},
      {":443", "ProfileParse: в ссылке нет адреса сервера"},
      {"[]:443", "ProfileParse: в ссылке нет адреса сервера"},
      {"host", "ProfileParse: в ссылке не указан порт"},
  };
  for (const auto& [text, error] : refused) {
    const auto split = split_host_port(text);
    ASSERT_FALSE(split) << text;
    EXPECT_EQ(error_summary(split.error()), error) << text;
  }
}

TEST(LinkName, FragmentDecodedAndTrimmedElseHostAndPort) {
  EXPECT_EQ(link_profile_name("%20Home%20", "h", 1), "Home");
  EXPECT_EQ(link_profile_name("%F0%9F%87%B3%F0%9F%87%B1%20NL", "h", 1), "🇳🇱 NL");
  EXPECT_EQ(link_profile_name("a+b", "h", 1), "a+b");  // a fragment is not form-encoded
  EXPECT_EQ(link_profile_name("%FF", "h", 1), "\xEF\xBF\xBD");
  // The fragment is empty after decoding and trimming, so the name falls back to host and port,
  // just as for an empty or absent fragment.
  EXPECT_EQ(link_profile_name(" %09 ", "h", 443), "h:443");
  EXPECT_EQ(link_profile_name("", "h", 443), "h:443");
  // The host is joined as given, so an IPv6 address gets no brackets in the name.
  EXPECT_EQ(link_profile_name(std::nullopt, "2001:db8::1", 443), "2001:db8::1:443");
}

TEST(SmallTextHelpers, BracketsAndCharacters) {
  EXPECT_EQ(trim_brackets("[::1]"), "::1");
  // Brackets of either kind are stripped from both ends until another character is met: "[[]x]["
  // leaves "x". Those inside the text stay, as the next check shows.
  EXPECT_EQ(trim_brackets("[[]x]["), "x");
  EXPECT_EQ(trim_brackets("a[b]c"), "a[b]c");
  EXPECT_EQ(remove_char("AB:CD:EF", ':'), "ABCDEF");
  // 4294967295 is the largest 32-bit value; one more gives no number and does not wrap to 0.
  EXPECT_EQ(parse_u32_number("4294967295"), 4294967295U);
  EXPECT_EQ(parse_u32_number("4294967296"), std::nullopt);
  EXPECT_EQ(parse_port_number("+0"), 0);
}

}  // namespace
}  // namespace vpn_core
