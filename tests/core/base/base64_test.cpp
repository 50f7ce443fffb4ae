#include "core/base/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vpn_core {
namespace {

TEST(Base64, DecodesBothAlphabetsPaddedOrNot) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"YWI", "ab"},
      {"YQ", "a"},
      {"+/+/", "\xfb\xff\xbf"},  // standard alphabet, no padding needed
      {"-_-_", "\xfb\xff\xbf"},  // the same bytes, URL-safe
      {"+/8=", "\xfb\xff"},      // standard, padded
      {"+/8", "\xfb\xff"},       // standard, unpadded
      {"-_8=", "\xfb\xff"},      // URL-safe, padded
      {"-_8", "\xfb\xff"},       // URL-safe, unpadded
      {"/w==", "\xff"},
      {"_w", "\xff"},
      {"AAECAwQFBgcICQ", std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decode_base64_text(text), bytes) << text;
}

TEST(Base64, IgnoresUnicodeWhiteSpaceAnywhere) {
  EXPECT_EQ(decode_base64_text(" YW\r\nJj\tZA\n==\n"), "abcd");
  EXPECT_EQ(decode_base64_text("YWJj\u00a0ZA\u3000"), "abcd");  // no-break and ideographic space
  EXPECT_EQ(decode_base64_text("YW\u2028Jj\u0085"), "abc");
  EXPECT_EQ(decode_base64_text("YW\u200bJj"), std::nullopt);  // zero-width space is not white space
}

TEST(Base64, RefusesWhatNoFormAccepts) {
  const std::vector<std::string> refused = {
      "",      " \n\t", "\u3000",
      "YQ=",                                               // padding present but the length is no multiple of 4
      "YQ===", "YWJj=", "Y===",   "====",     "YQ==YQ==",  // padding where none belongs
      "Y",     "YWJjZ",                                    // a single leftover character carries no whole byte
      "YR==",  "YR",    "YWK",    "YWK=",                  // leftover bits not zero
      "+_8=",  "-/8",                                      // alphabets mixed
      "YW*j",  "YW.j",  "YWJjä",  "\xff\xfe",
  };
  for (const std::string& text : refused) EXPECT_EQ(decode_base64_text(text), std::nullopt) << text;
}

TEST(Base64, EncodesWhatItDecodes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= 7; ++length) {
    const std::string bytes = all.substr(250 - length, length);
    for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
      for (const bool padded : {true, false}) {
        const std::string text = encode_base64(bytes, alphabet, padded);
        if (length == 0) {
          EXPECT_EQ(text, "");
          continue;
        }
        EXPECT_EQ(decode_base64_text(text), bytes) << text;
        EXPECT_EQ(text.find('='), padded && length % 3 != 0 ? text.size() - (3 - length % 3) : std::string::npos);
      }
    }
  }
  EXPECT_EQ(encode_base64(all), encode_base64(*decode_base64_text(encode_base64(all, Base64Alphabet::UrlSafe))));
  EXPECT_EQ(encode_base64("\xfb\xff", Base64Alphabet::Standard), "+/8=");
  EXPECT_EQ(encode_base64("\xfb\xff", Base64Alphabet::UrlSafe, false), "-_8");
}

}  // namespace
}  // namespace vpn_core
