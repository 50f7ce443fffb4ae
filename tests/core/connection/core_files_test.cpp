/*
 * Covers the small functions that describe an installed core: its names, its JSON form, its paths
 * under the data directory, whether its executable is present, and how its version is read and
 * compared. Most cases are plain tables of input and expected result. The presence tests work on a
 * real temporary directory, where the fixture creates only the bin folder and each test adds the
 * files, folders or links it needs.
 */
#include "core/connection/core_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/json.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

// The text form and the display name differ only for Xray. Parsing accepts the text form alone, so
// the display name "Xray" does not convert back.
TEST(CoreKind, TextsAndNames) {
  EXPECT_EQ(core_kind_text(CoreKind::Xray), "xray");
  EXPECT_EQ(core_kind_text(CoreKind::SingBox), "sing-box");
  EXPECT_EQ(core_display_name(CoreKind::Xray), "Xray");
  EXPECT_EQ(core_display_name(CoreKind::SingBox), "sing-box");
  EXPECT_EQ(core_kind_from_text("sing-box"), CoreKind::SingBox);
  EXPECT_EQ(core_kind_from_text("xray"), CoreKind::Xray);
  EXPECT_EQ(core_kind_from_text("Xray"), std::nullopt);
  EXPECT_EQ(core_kind_from_text("singbox"), std::nullopt);
}

// An unknown version is written as null rather than left out, so the object has the same four keys
// in both states.
TEST(CoreInfo, CompactJsonInKeyOrderWithNullVersion) {
  CoreInfo info{CoreKind::SingBox, false, std::nullopt, "/d/bin/sing-box"};
  EXPECT_EQ(to_compact_json(core_info_json(info)),
            R"({"kind":"sing-box","installed":false,"version":null,"path":"/d/bin/sing-box"})");
  info.version = "1.11.0";
  info.installed = true;
  EXPECT_EQ(to_compact_json(core_info_json(info)),
            R"({"kind":"sing-box","installed":true,"version":"1.11.0","path":"/d/bin/sing-box"})");
}

TEST(CorePaths, JoinedInsideTheDataDirectory) {
  // The directory need not exist: these functions are expected only to join paths, and the
  // comparison is between paths, not files.
  const std::filesystem::path data = "/data/dir";
  EXPECT_EQ(core_bin_dir(data), data / "bin");
  EXPECT_EQ(xray_exe_path(data), data / "bin" / core_executable_name(CoreKind::Xray));
  EXPECT_EQ(singbox_exe_path(data), data / "bin" / core_executable_name(CoreKind::SingBox));
  EXPECT_EQ(xray_config_path(data), data / "configs" / "xray.json");
  EXPECT_EQ(singbox_config_path(data), data / "configs" / "singbox.json");
  EXPECT_TRUE(core_executable_name(CoreKind::Xray).starts_with("xray"));
}

class CoreInstalled : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(core_bin_dir(dir_.path())); }
  // The temporary stream is closed at the end of the statement, so the file is complete on return.
  // No execute permission is set, so presence checks built on it must not depend on the mode.
  void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }
  orvane_test::TempDir dir_;
};

// The second argument tells whether sing-box is needed as well. With both absent xray is the one
// reported; once it exists, false is satisfied and true names sing-box.
TEST_F(CoreInstalled, ReportsTheFirstMissingExecutable) {
  auto missing = core_installed(dir_.path(), true);
  ASSERT_FALSE(missing);
  const auto* error = missing.error().get_if<errors::BinaryNotFound>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->name, "xray");
  EXPECT_EQ(error->path, xray_exe_path(dir_.path()));

  touch(xray_exe_path(dir_.path()));
  EXPECT_TRUE(core_installed(dir_.path(), false));
  missing = core_installed(dir_.path(), true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get_if<errors::BinaryNotFound>()->name, "sing-box");
  touch(singbox_exe_path(dir_.path()));
  EXPECT_TRUE(core_installed(dir_.path(), true));
}

TEST_F(CoreInstalled, AFolderIsNotAnExecutable) {
  std::filesystem::create_directories(xray_exe_path(dir_.path()));
  EXPECT_FALSE(is_installed_file(xray_exe_path(dir_.path())));
  EXPECT_FALSE(core_installed(dir_.path(), false));
}

// A link counts by what it points to. The second one is created with a target that does not exist,
// which is allowed, and must be reported as not installed.
TEST_F(CoreInstalled, LinksAreFollowed) {
  touch(dir_ / "real");
  std::filesystem::create_symlink(dir_ / "real", xray_exe_path(dir_.path()));
  EXPECT_TRUE(is_installed_file(xray_exe_path(dir_.path())));
  std::filesystem::create_symlink(dir_ / "absent", singbox_exe_path(dir_.path()));
  EXPECT_FALSE(is_installed_file(singbox_exe_path(dir_.path())));
}

// Only the first line that is not blank is read. The word after the marker is the candidate;
// leading lower-case v characters are dropped and the rest must begin with a digit. The Xray
// marker matches in any case, while sing-box's marker "version" must match exactly.
TEST(ParseCoreVersion, MarkerAndCandidateRules) {
  struct Case {
    CoreKind kind;
    std::string output;
    std::optional<std::string> version;
  };
  // In the last case the literal is split after \xff because a hex escape takes every hex digit
  // that follows, and would swallow the 1 of "1.0".
  const std::vector<Case> cases = {
      {CoreKind::Xray, "Xray v1.8.4 (Xray, Penetrates Everything.) abc\nmore\n", "1.8.4"},
      {CoreKind::Xray, "XRAY 25.1.30\n", "25.1.30"},
      {CoreKind::Xray, "\n   \r\n\t\nxray 1.2.3-beta.1 tail", "1.2.3-beta.1"},
      {CoreKind::Xray, "", std::nullopt},
      {CoreKind::Xray, " \n\u3000\n", std::nullopt},
      {CoreKind::Xray, "Xray\n1.8.4\n", std::nullopt},         // marker is the last word of its line
      {CoreKind::Xray, "Xray vvv\n", std::nullopt},            // only v characters
      {CoreKind::Xray, "Xray beta\n", std::nullopt},           // starts with a letter other than v
      {CoreKind::Xray, "Xray V1.0\n", std::nullopt},           // only lower-case v is removed
      {CoreKind::Xray, "Xrays 1.0 Xray 2.0\n", "2.0"},         // the first matching word counts
      {CoreKind::Xray, "Xray beta Xray 2.0\n", std::nullopt},  // ... and only the first
      {CoreKind::Xray, "Xray\u00a01.8.4\r\n", "1.8.4"},        // Unicode white space separates words
      {CoreKind::SingBox, "sing-box version 1.11.0\n\nEnvironment: go1.23\n", "1.11.0"},
      {CoreKind::SingBox, "sing-box Version 1.11.0\n", std::nullopt},
      {CoreKind::SingBox, "sing-box version\n", std::nullopt},
      {CoreKind::SingBox, "version v1.12.0-alpha.1", "1.12.0-alpha.1"},
      {CoreKind::SingBox, "Xray 1.8.4\n", std::nullopt},
      {CoreKind::SingBox,
       "sing-box version \xff"
       "1.0\n",
       std::nullopt},  // replaced byte starts the word
  };
  for (const Case& item : cases) {
    EXPECT_EQ(parse_core_version(item.kind, item.output), item.version) << item.output;
  }
}

TEST(IsVersionBefore, NumberByNumber) {
  struct Case {
    const char* version;
    const char* other;
    bool before;
  };
  const Case cases[] = {
      {"25.1.30", "26.5.3", true},     {"26.5.2", "26.5.3", true},
      {"26.4.99", "26.5.3", true},     {"4.34.0", "26.5.3", true},
      {"1.8.4", "26.5.3", true},       {"26.5", "26.5.3", true},
      {"26.5.3", "26.5.3", false},     {"26.5.3.0", "26.5.3", false},
      {"26.5.10", "26.5.3", false},    {"26.7.28", "26.5.3", false},
      {"27", "26.5.3", false},         {"100.0.0", "26.5.3", false},
      {"26.5.3-rc1", "26.5.3", false}, {"26.5.2-beta.9", "26.5.3", true},
      {"", "26.5.3", false},           {"beta", "26.5.3", false},
      {"26.5.3", "x", false},          {"99999999999999999999", "26.5.3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_version_before(c.version, c.other), c.before) << c.version << " before " << c.other;
  }
}

}  // namespace
}  // namespace vpn_core
