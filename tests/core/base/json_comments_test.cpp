#include "core/base/json_comments.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

std::string spaces(std::size_t count) { return std::string(count, ' '); }

// The blanked text, or "error: <text>".
std::string blanked(std::string_view text) {
  auto result = blank_json_comments(text);
  return result ? *result : "error: " + result.error().text();
}

TEST(BlankJsonComments, BlanksCommentsOutsideStringsAndNothingElse) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no comment", R"({"a": 1})", R"({"a": 1})"},
      {"line comment", "{\"a\": 1 // one\n}", "{\"a\": 1       \n}"},
      {"line comment at the end", "{} // end", "{}       "},
      {"block comment", R"({/* x */"a": 1})", R"({       "a": 1})"},
      {"block comment over lines keeps its line breaks", "{/* a\r\nb */}", "{    \r\n    }"},
      {"comment before the brace", "// Xray client\n{}", spaces(14) + "\n{}"},
      {"CRLF ends a line comment", "// c\r\n{}", "    \r\n{}"},
      {"comment marks inside a string", R"({"a": "// not /* a comment */"})", R"({"a": "// not /* a comment */"})"},
      {"address in a string", R"({"dns": ["https://1.1.1.1/dns-query"]} // DoH)",
       R"({"dns": ["https://1.1.1.1/dns-query"]}       )"},
      {"escaped quote keeps the string open", R"({"a": "say \"//hi\""} // c)", R"({"a": "say \"//hi\""}     )"},
      {"escaped backslash closes the string", R"({"a": "c:\\"} // c)", R"({"a": "c:\\"}     )"},
      {"nested-looking block ends at the first close", "/* a /* b */ 1 */", spaces(13) + "1 */"},
      {"line comment inside a block", "/* // */1", "        1"},
      {"block opener inside a line comment", "// /*\n1", "     \n1"},
      {"a lone slash stays for the reader to refuse", "{\"a\": 1 / 2}", "{\"a\": 1 / 2}"},
      {"non-ASCII in a comment, byte by byte", "1 // сервер", "1 " + spaces(15)},
      // "#" to the end of the line, as "//".
      {"hash comment", "{\"a\": 1 # one\n}", "{\"a\": 1      \n}"},
      {"hash comment before the brace", "# Xray client\r\n{}", spaces(13) + "\r\n{}"},
      {"hash comment at the end", "{} #", "{}  "},
      {"hash inside a string", R"({"link": "vless://u@h:1#name"} # c)", R"({"link": "vless://u@h:1#name"}    )"},
      {"block opener inside a hash comment", "# /*\n1", "    \n1"},
      {"hash inside a block comment", "/* # */1", "       1"},
      {"hash inside a line comment", "// # x\n1", "      \n1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blanked(c.text), c.expected) << c.name;
    EXPECT_EQ(blanked(c.text).size(), c.text.size()) << c.name;
  }
}

TEST(BlankJsonComments, AnUnterminatedBlockCommentIsAnError) {
  EXPECT_EQ(blanked("{\"a\": 1 /* open"), "error: unterminated comment at line 1 column 9");
  EXPECT_EQ(blanked("{\n  \"a\": 1\n  /* open */ /*/\n}"), "error: unterminated comment at line 3 column 14");
  EXPECT_EQ(blanked("/*"), "error: unterminated comment at line 1 column 1");
  // Inside a string it is only text.
  EXPECT_EQ(blanked(R"(["/* open"])"), R"(["/* open"])");
  // So is it in a hash comment.
  EXPECT_EQ(blanked("# /* open\n{}"), spaces(9) + "\n{}");
}

TEST(ParseJsonWithComments, ReadsCommentedDocumentsStrictlyOtherwise) {
  const auto document = parse_json_with_comments(
      "# exported by the panel\r\n// Xray client\r\n{\r\n  /* proxy */ \"outbounds\": [{\"protocol\": \"vless\"}], // "
      "the one\r\n"
      "  \"dns\": {\"servers\": [\"https://dns.example/dns-query#doh\"]} # DoH\r\n}\r\n");
  ASSERT_TRUE(document) << document.error().text();
  EXPECT_EQ((*document)["outbounds"][0]["protocol"], "vless");
  EXPECT_EQ((*document)["dns"]["servers"][0], "https://dns.example/dns-query#doh");

  struct Refused {
    std::string text;
    std::string error;
  };
  const std::vector<Refused> refused = {
      {"{\"a\": 1, // c\n}",
       "syntax error while parsing object key - unexpected '}'; expected string literal at line 2 column 1"},
      {"{'a': 1}", "syntax error while parsing object key - invalid literal at line 1 column 2"},
      {"[1, /* open\n", "unterminated comment at line 1 column 5"},
      {"; ini\n{}", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"{\"a\": # no value\n}",
       "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 2 column 1"},
      {"// only a comment",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 17"},
  };
  for (const Refused& r : refused) {
    auto parsed = parse_json_with_comments(r.text);
    ASSERT_FALSE(parsed) << r.text;
    EXPECT_EQ(parsed.error().text(), r.error) << r.text;
  }
  // The strict reader itself still refuses comments.
  EXPECT_FALSE(parse_json("// c\n{}"));
}

TEST(SkipJsonSpaceAndComments, FindsWhereTheDocumentBegins) {
  struct Case {
    std::string text;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"{}", "{}"},
      {" \r\n\t[1]", "[1]"},
      {"// Xray client\n{\"a\": 1}", "{\"a\": 1}"},
      {"/* a */ /* b */\r\n// c\r\n[", "["},
      {"// servers\nvless://u@h:1", "vless://u@h:1"},
      {"# Xray client\r\n{}", "{}"},
      {"#profile-title: VPN\n#profile-update-interval: 12\nvless://u@h:1", "vless://u@h:1"},
      {"# only", ""},
      {"/ {}", "/ {}"},
      {"/* open {}", ""},
      {"// only", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(skip_json_space_and_comments(c.text), c.rest) << c.text;
}

}  // namespace
}  // namespace vpn_core
