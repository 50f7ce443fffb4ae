/*
 * Checks which device ids are accepted and what load_or_create_hwid does with a stored, unusable
 * or unwritable file. A usable id is returned without touching the file; otherwise a version 4
 * UUID is made, saved and returned, even when the save fails. Several tests call the function
 * again on the same path, because the file is what carries an id from one call to the next.
 */
#include "core/storage/device.h"

#include <gtest/gtest.h>

#include "core/base/uuid.h"
#include "tests/support/lib/file_size_limit.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

TEST(Hwid, AllowedForm) {
  // Lengths of 10 and 64 pass, 3 and 65 fail. Letters, digits, - and = are accepted; a space, an
  // underscore or Cyrillic letters make an id invalid even at a fitting length.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"AbC-123=xyz", true}, {std::string(10, 'a'), true}, {std::string(64, 'Z'), true}, {std::string(65, 'a'), false},
      {"abc", false},        {"abcdef ghijk", false},      {"абвгдежзийк", false},       {"abcdefghij_", false},
      {"", false},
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
  // nullopt stands for a file that does not exist. The repeated hwid key makes the file unusable
  // although both values are equal and would be valid on their own.
  const std::vector<std::optional<std::string>> contents = {
      std::nullopt,
      "",
      "{",
      "{\"hwid\": \"abc\"}",
      "{\"hwid\": \"abcdefghij\", \"hwid\": \"abcdefghij\"}",
      "{\"hwid\": 12345678901}",
      "{\"id\": \"abcdefghijkl\"}",
      "[\"abcdefghijkl\"]",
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
    // The text is compared whole, so earlier content such as the id key is replaced and not
    // merged.
    EXPECT_EQ(orvane_test::read_text(file), "{\n  \"hwid\": \"" + hwid + "\"\n}");
    EXPECT_EQ(load_or_create_hwid(file), hwid);
  }
}

TEST(Hwid, AnUnwritableFileStillGivesAnIdForThisRun) {
  orvane_test::TempDir temp;
  std::filesystem::create_directories(temp / "device.json");  // a folder where the file should be
  const std::string hwid = load_or_create_hwid(temp / "device.json");
  EXPECT_TRUE(Uuid::parse(hwid));
  // Nothing could be saved, so the second call finds no id and makes another one.
  EXPECT_NE(load_or_create_hwid(temp / "device.json"), hwid);
}

// A full disk at the first start: the id made for the run is used for the whole run and its failed save is one
// warning; a later start that can write saves its id, and every start after it keeps that one.
TEST(Hwid, AFullDiskCostsOnlyTheRunsOwnIdAndTheNextWritableStartKeepsOne) {
  orvane_test::TempDir temp;
  const auto file = temp / "device.json";
  {
    orvane_test::LogCapture log;
    // The UUID alone has 36 characters, so saving it cannot succeed under a limit of 8.
    orvane_test::FileSizeLimit full_disk(8);
    EXPECT_TRUE(Uuid::parse(load_or_create_hwid(file)));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "vpn_core::http");
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_TRUE(records[0].message.starts_with("не удалось сохранить идентификатор устройства err="))
        << records[0].message;
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "neither device.json nor a temporary file is left";

  const std::string kept = load_or_create_hwid(file);
  EXPECT_EQ(orvane_test::read_text(file), "{\n  \"hwid\": \"" + kept + "\"\n}");
  for (int start = 0; start < 3; ++start) EXPECT_EQ(load_or_create_hwid(file), kept);
  orvane_test::FileSizeLimit full_again(8);
  EXPECT_EQ(load_or_create_hwid(file), kept) << "a stored id needs no write";
}

}  // namespace
}  // namespace vpn_core
