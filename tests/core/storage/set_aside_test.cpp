#include "core/storage/set_aside.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/storage/store.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/immutable_file.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

using orvane_test::read_text;
using orvane_test::write_text;

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Start-up after start-up meeting a damaged profiles.json: every copy is kept under a name of its own, and only
// the ten newest stay.
TEST(SetAside, EveryDamagedProfilesFileIsKeptUpToTheTenNewest) {
  orvane_test::TempDir temp;
  const auto path = temp / "profiles.json";
  for (int start = 0; start < 12; ++start) {
    write_text(path, "{ damaged " + std::to_string(start));
    auto store = load_store(path);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_TRUE(store->data().profiles.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    if (start == 1) {
      EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"profiles.broken", "profiles.broken.1"}));
    }
  }
  std::set<std::string> expected;
  for (int n = 2; n <= 11; ++n) expected.insert("profiles.broken." + std::to_string(n));
  EXPECT_EQ(names_in(temp.path()), expected);
  for (int n = 2; n <= 11; ++n) {
    EXPECT_EQ(read_text(temp / ("profiles.broken." + std::to_string(n))), "{ damaged " + std::to_string(n));
  }
}

TEST(SetAside, OnlyTheSequenceItselfCounts) {
  orvane_test::TempDir temp;
  // Names that look alike but are not places in the sequence are neither numbered after nor removed.
  for (const char* other : {"profiles.broken.07", "profiles.broken.x", "profiles.broken.1.bak", "profiles.brokenx",
                            "profiles.broken.99999999999999999999999"}) {
    write_text(temp / other, other);
  }
  write_text(temp / "profiles.broken.4", "four");
  for (int i = 0; i < 10; ++i) {
    write_text(temp / "damaged", std::to_string(i));
    auto moved = set_aside(temp / "damaged", temp / "profiles.broken");
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(*moved, temp / ("profiles.broken." + std::to_string(5 + i)));
  }
  const auto names = names_in(temp.path());
  EXPECT_FALSE(names.contains("profiles.broken.4"));  // the eleventh copy made it the oldest beyond ten
  EXPECT_TRUE(names.contains("profiles.broken.5"));
  EXPECT_TRUE(names.contains("profiles.broken.14"));
  for (const char* other : {"profiles.broken.07", "profiles.broken.x", "profiles.broken.1.bak", "profiles.brokenx",
                            "profiles.broken.99999999999999999999999"}) {
    EXPECT_EQ(read_text(temp / other), other);
  }
}

TEST(SetAside, AFailedMoveRemovesNothing) {
  orvane_test::TempDir temp;
  for (int n = 0; n < 10; ++n) {
    write_text(n == 0 ? temp / "profiles.broken" : temp / ("profiles.broken." + std::to_string(n)), "old");
  }
  const auto moved = set_aside(temp / "missing", temp / "profiles.broken");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().message().starts_with("ошибка файловой системы (перенос ")) << moved.error().message();
  EXPECT_EQ(names_in(temp.path()).size(), 10u);
  EXPECT_TRUE(std::filesystem::exists(temp / "profiles.broken"));
}

// A damaged file that start-up could not move is still there at the first save, which moves it into the
// sequence beside the earlier copy before it writes, and refuses while it cannot.
TEST(SetAside, ADamagedFileThatCannotBeMovedIsNeverOverwritten) {
  orvane_test::TempDir temp;
  const auto path = temp / "profiles.json";
  write_text(temp / "profiles.broken", "the first damaged copy");
  write_text(path, "{\"version\": 2, \"profiles\": [ truncated");
  orvane_test::ImmutableFile pinned(path);
  if (!pinned.held()) GTEST_SKIP() << "the file system or the process cannot make a file immutable";
  auto store = load_store(path);
  ASSERT_TRUE(store) << store.error().message();
  const auto refused = save_store(*store);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("ошибка файловой системы (перенос ")) << refused.error().message();
  EXPECT_EQ(read_text(path), "{\"version\": 2, \"profiles\": [ truncated");

  pinned.release();
  ASSERT_TRUE(save_store(*store));
  EXPECT_EQ(read_text(temp / "profiles.broken"), "the first damaged copy");
  EXPECT_EQ(read_text(temp / "profiles.broken.1"), "{\"version\": 2, \"profiles\": [ truncated");
  EXPECT_TRUE(read_text(path)->starts_with("{\n  \"version\": 2"));
}

}  // namespace
}  // namespace vpn_core
