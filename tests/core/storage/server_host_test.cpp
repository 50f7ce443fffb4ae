#include "core/storage/server_host.h"

#include <gtest/gtest.h>

#include "core/storage/profile.h"

namespace vpn_core {
namespace {

// "пример.рф" as a share link's opaque host keeps it.
constexpr std::string_view kEncodedName = "%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84";
constexpr std::string_view kAsciiName = "xn--e1afmkfd.xn--p1ai";

TEST(DialledHost, NonAsciiNamesInTheirAsciiFormOthersAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"node.example.com", "node.example.com"},
      {"Node.Example.COM", "Node.Example.COM"},  // ASCII is left to the resolver, letter case and all
      {"203.0.113.7", "203.0.113.7"},
      {"2001:db8::1", "2001:db8::1"},
      {std::string(kEncodedName), std::string(kAsciiName)},
      {"пример.рф", std::string(kAsciiName)},  // VMess and Shadowsocks links keep UTF-8
      {"ПРИМЕР.РФ", std::string(kAsciiName)},
      {"%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.example", "xn--e1afmkfd.example"},
      {"%41.example", "%41.example"},  // encodes no non-ASCII name: not a name of this kind
      {"ｌｏｃａｌｈｏｓｔ", "localhost"},
  };
  for (const auto& [address, dialled] : cases) {
    SCOPED_TRACE(address);
    const auto host = dialled_host(address);
    ASSERT_TRUE(host) << host.error().message();
    EXPECT_EQ(*host, dialled);
    EXPECT_EQ(is_dialled_as_written(address), address == dialled && !address.contains('%'));
  }
}

TEST(DialledHost, NamesThatCannotBeDialledAreRefusedByName) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"%C3%A9(.example", "é(.example"},  // IDNA2008 refuses punctuation beside a non-ASCII letter
      {"%FF.example", "\xEF\xBF\xBD.example"},
  };
  std::string long_label;  // 70 letters: longer than a DNS label may be in any form
  std::string long_label_shown;
  for (int i = 0; i < 70; ++i) long_label += "%D1%8F", long_label_shown += "я";
  cases.emplace_back(long_label + ".example", long_label_shown + ".example");
  for (const auto& [address, shown] : cases) {
    SCOPED_TRACE(address);
    const auto host = dialled_host(address);
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error().kind(), CoreErrorKind::ProfileParse);
    EXPECT_EQ(host.error().message(), "не удалось разобрать ссылку на сервер: имя сервера «" + shown +
                                          "» не является допустимым доменным именем (IDNA)");
  }
}

// A placeholder written in full-width characters is one too; a name that cannot be dialled is no placeholder (it
// is refused by name when connecting).
TEST(DialledHost, PlaceholderRulesSeeTheDialledName) {
  Profile profile;
  profile.port = 443;
  for (const auto& [address, placeholder] : std::vector<std::pair<std::string, bool>>{
           {"ｌｏｃａｌｈｏｓｔ", true},
           {"%EF%BD%8C%EF%BD%8F%EF%BD%83%EF%BD%81%EF%BD%8C%EF%BD%88%EF%BD%8F%EF%BD%93%EF%BD%94", true},
           {std::string(kEncodedName), false},
           {"%C3%A9(", false}}) {
    profile.address = address;
    EXPECT_EQ(is_placeholder(profile), placeholder) << address;
  }
}

}  // namespace
}  // namespace vpn_core
