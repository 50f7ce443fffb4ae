#include "core/base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace vpn_core {
namespace {

TEST(Uuid, ReadsTheFourTextFormsAndWritesHyphenatedLowerCase) {
  const std::string expected = "0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f";
  for (const std::string text :
       {"0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f", "0B3C9F4E7D2A4C1B9E8F5A6B7C8D9E0F",
        "{0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f}", "urn:uuid:0B3C9F4E-7D2A-4C1B-9E8F-5A6B7C8D9E0F"}) {
    auto uuid = Uuid::parse(text);
    ASSERT_TRUE(uuid) << text;
    EXPECT_EQ(uuid->to_string(), expected);
  }
}

TEST(Uuid, RefusesMalformedText) {
  for (const std::string text : {"", "0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0", "0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0g",
                                 "0b3c9f4e7-d2a-4c1b-9e8f-5a6b7c8d9e0f", "{0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f",
                                 " 0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f", "0b3c9f4e-7d2a-4c1b-9e8f5a6b7c8d9e0f0"}) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
  }
}

TEST(Uuid, RandomIsVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const Uuid uuid = Uuid::random_v4();
    EXPECT_EQ(uuid.version(), 4);
    EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
    seen.insert(uuid.to_string());
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace vpn_core
