#include "core/import/vmess_fields.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

// The quick reading must agree with the library's wherever it answers, and step aside where it cannot.
TEST(VmessFields, FlatReadingAgreesWithTheLibrary) {
  struct Case {
    std::string json;
    bool flat;
  };
  const std::vector<Case> cases = {
      {R"({"add":"h","port":"443","id":"u"})", true},
      {" \r\n{ \"ps\" : \" Привет 🇩🇪 \" , \"port\" : 443 , \"aid\":-5 }\t", true},
      {R"({"port":443.0,"aid":1e2,"id":-0,"add":12345678901234567890})", true},
      {R"({"add":true,"port":null,"id":false,"ps":"","ps":"last"})", true},
      {R"({})", true},
      {R"({"a":"\u0041"})", false},  // escapes go to the library
      {R"({"a":{"add":"h"}})", false},
      {R"({"a":[1]})", false},
      {R"([])", false},
      {R"("text")", false},
      {R"({"a":1,})", false},
      {R"({"a":01})", false},
      {R"({"a":-})", false},
      {R"({"a":1.})", false},
      {R"({"a":tru})", false},
      {R"({"a":"x"} {})", false},
      {"{\"a\":\"\x01\"}", false},
      {"{\"a\":\"\xff\"}", false},
      {"\xEF\xBB\xBF{}", false},
      {"", false},
  };
  for (const auto& [json, flat] : cases) {
    SCOPED_TRACE(json);
    const auto quick = read_flat_vmess_fields(json);
    EXPECT_EQ(quick.has_value(), flat);
    if (quick) {
      EXPECT_EQ(read_vmess_fields_by_library(json), quick);
    }
  }
  const auto fields = read_vmess_fields(R"({"port":443.0,"aid":1e2,"id":-0,"ps":" Привет ","ps":"last","add":true})");
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)[kVmessPort], "443.0");
  EXPECT_EQ((*fields)[kVmessAid], "100.0");
  EXPECT_EQ((*fields)[kVmessId], "0");
  EXPECT_EQ((*fields)[kVmessPs], "last");
  EXPECT_EQ((*fields)[kVmessAdd], std::nullopt);
  EXPECT_EQ(read_vmess_fields(R"({"ps":"a\u0041\n"})").value()[kVmessPs], "aA");
  EXPECT_EQ(read_vmess_fields(std::string(128, '[') + std::string(128, ']')).has_value(), true);
  EXPECT_EQ(read_vmess_fields(std::string(129, '[') + std::string(129, ']')), std::nullopt);
}

}  // namespace
}  // namespace vpn_core
