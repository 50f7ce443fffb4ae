#include "core/storage/device.h"

#include <gtest/gtest.h>

#include "core/base/uuid.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

TEST(Hwid, AllowedForm) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"AbC-123=xyz", true},       {std::string(10, 'a'), true}, {std::string(64, 'Z'), true},
      {std::string(65, 'a'), false}, {"abc", false},             {"abcdef ghijk", false},
      {"абвгдежзийк", false},      {"abcdefghij_", false},       {"", false},
  };
  for (const auto& [hwid, valid] : cases) EXPECT_EQ(is_valid_hwid(hwid), valid) << hwid;
}

TEST(Hwid, StoredIdIsKeptAndNotRewritten) {
  orvane_test::TempDir temp;
  const auto file = temp / "device.json";
  orvane_test::write_text(file, "{\"other\": 1, \"hwid\": \"AbC-123=xyz\"}");
  EXPECT_EQ(load_or_create_hwid(file), "AbC-123=xyz");
  EXPECT_EQ(orvane_test::read_text(file), "{\"other\": 1, \"hwid\": \"AbC-123=xyz\"}");
}

TEST(Hwid, UnusableFilesGetAFreshSavedId) {
  const std::vector<std::optional<std::string>> contents = {
      std::nullopt, "", "{", "{\"hwid\": \"abc\"}", "{\"hwid\": \"abcdefghij\", \"hwid\": \"abcdefghij\"}",
      "{\"hwid\": 12345678901}", "{\"id\": \"abcdefghijkl\"}", "[\"abcdefghijkl\"]",
  };
  for (const auto& content : contents) {
    orvane_test::TempDir temp;
    const auto file = temp / "device.json";
    if (content) orvane_test::write_text(file, *content);
    const std::string hwid = load_or_create_hwid(file);
    const auto uuid = Uuid::parse(hwid);
    ASSERT_TRUE(uuid) << hwid;
    EXPECT_EQ(uuid->version(), 4);
    EXPECT_EQ(uuid->to_string(), hwid);
    EXPECT_EQ(orvane_test::read_text(file), "{\n  \"hwid\": \"" + hwid + "\"\n}");
    EXPECT_EQ(load_or_create_hwid(file), hwid);
  }
}

TEST(Hwid, AnUnwritableFileStillGivesAnIdForThisRun) {
  orvane_test::TempDir temp;
  std::filesystem::create_directories(temp / "device.json");  // a folder where the file should be
  const std::string hwid = load_or_create_hwid(temp / "device.json");
  EXPECT_TRUE(Uuid::parse(hwid));
  EXPECT_NE(load_or_create_hwid(temp / "device.json"), hwid);
}

}  // namespace
}  // namespace vpn_core
