#include "core/net/http_headers.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

TEST(HttpHeaders, LookupIgnoresCaseAndKeepsOrderAndRepeats) {
  HttpHeaders headers{{"Content-Type", "text/plain"}, {"X-Many", "1"}};
  headers.add("x-many", "2");
  EXPECT_EQ(headers.find("content-type"), "text/plain");
  EXPECT_EQ(headers.find("X-MANY"), "1");
  EXPECT_EQ(headers.find_all("x-Many"), (std::vector<std::string_view>{"1", "2"}));
  EXPECT_EQ(headers.find("x-none"), std::nullopt);
  EXPECT_TRUE(headers.find_all("x-none").empty());
  EXPECT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers.begin()->name, "Content-Type");  // names keep the spelling they arrived with
}

TEST(HttpHeaders, NamesAreTokensAndValuesHaveNoControlCharacters) {
  for (const std::string_view name : {"accept", "X-Hwid", "a!#$%&'*+-.^_`|~9"}) {
    EXPECT_TRUE(is_valid_header_name(name)) << name;
  }
  for (const std::string_view name : {"", "bad name", "colon:", "line\nbreak", "ключ", "(x)"}) {
    EXPECT_FALSE(is_valid_header_name(name)) << name;
  }
  for (const std::string_view value : {"", "*/*", "a\tb", "Windows 10", "\x80\xff"}) {
    EXPECT_TRUE(is_valid_header_value(value)) << value;
  }
  using namespace std::string_view_literals;
  for (const std::string_view value : {"a\r\nInjected: 1"sv, "a\nb"sv, "a\rb"sv, "nul\0"sv, "del\x7f"sv}) {
    EXPECT_FALSE(is_valid_header_value(value));
  }
}

}  // namespace
}  // namespace vpn_core
