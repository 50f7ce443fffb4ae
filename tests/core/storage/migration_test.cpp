/*
 * Checks the creation of the data folders and the copying of files from a former data folder into
 * the current one. migrate_former_dir returns how many files it copied, and the tests compare that
 * count with the files and folder listings it leaves. The migration is also run twice over the
 * same folders, since it has to do nothing once the files are in place and has to finish the job
 * after an interruption.
 */
#include "core/storage/migration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/data_dir.h"
#include "tests/support/lib/file_size_limit.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

using orvane_test::read_text;
using orvane_test::write_text;

TEST(DataDirs, CreatesTheFourFoldersAndAcceptsExistingOnes) {
  orvane_test::TempDir temp;
  const auto data_dir = temp / "deep" / "ru.orvane.client";
  ASSERT_TRUE(create_data_dirs(data_dir));
  for (const char* folder : {"bin", "configs", "logs", "data"})
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / folder));
  EXPECT_TRUE(create_data_dirs(data_dir));
  EXPECT_EQ(settings_path(data_dir), data_dir / "data" / "settings.json");
}

TEST(DataDirs, AFileInTheWayIsAnIoError) {
  orvane_test::TempDir temp;
  write_text(temp / "client" / "configs", "not a folder");
  const auto created = create_data_dirs(temp / "client");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind(), CoreErrorKind::Io);
  EXPECT_TRUE(created.error().message().starts_with("ошибка файловой системы (создание каталога " +
                                                    (temp / "client" / "configs").string() + "): "))
      << created.error().message();
  // bin was created before configs failed and it stays: a failed call does not undo the folders it
  // has already made.
  EXPECT_TRUE(std::filesystem::is_directory(temp / "client" / "bin"));
}

TEST(Migration, CopiesKeptFilesOnceAndNeverOverwrites) {
  orvane_test::TempDir temp;
  const auto former = temp / "ru.local.tessarine";
  const auto data_dir = temp / "ru.orvane.client";
  write_text(former / "data" / "profiles.json", "{\"version\":2}");
  write_text(former / "data" / "Settings.JSON", "{}");
  write_text(former / "data" / "notes.txt", "x");
  write_text(former / "data" / ".hidden.json", "x");
  write_text(former / "data" / "old" / "profiles.json", "x");
  write_text(former / "bin" / "xray.exe", "MZ core");
  write_text(former / "bin" / "geoip.dat", "geo");
  std::filesystem::create_symlink(former / "data" / "profiles.json", former / "data" / "link.json");
  // device.json exists on both sides with different content. The one in the current folder wins
  // and is not counted.
  write_text(data_dir / "data" / "device.json", "kept");
  write_text(former / "data" / "device.json", "former");

  auto copied = migrate_former_dir(data_dir, former);
  ASSERT_TRUE(copied) << copied.error().message();
  // The four are profiles.json, Settings.JSON, xray.exe and geoip.dat. Settings.JSON shows that
  // the extension is matched without regard to case.
  EXPECT_EQ(*copied, 4u);
  EXPECT_EQ(read_text(data_dir / "data" / "profiles.json"), "{\"version\":2}");
  EXPECT_EQ(read_text(data_dir / "data" / "Settings.JSON"), "{}");
  EXPECT_EQ(read_text(data_dir / "bin" / "xray.exe"), "MZ core");
  EXPECT_EQ(read_text(data_dir / "bin" / "geoip.dat"), "geo");
  EXPECT_EQ(read_text(data_dir / "data" / "device.json"), "kept");
  // Left out are another extension, a leading dot, a subfolder and a symbolic link. The link is
  // skipped although its name ends in .json and it points at a file that is copied.
  for (const char* skipped : {"notes.txt", ".hidden.json", "old", "link.json"}) {
    EXPECT_FALSE(std::filesystem::exists(data_dir / "data" / skipped)) << skipped;
  }
  EXPECT_TRUE(read_text(former / "data" / "profiles.json"));  // the former folder is left alone

  auto again = migrate_former_dir(data_dir, former);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

// Directory order is unspecified, so comparing the returned vector exactly works only for folders
// with at most one entry.
std::vector<std::string> entries_of(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(Migration, ACopyInterruptedPartWayLeavesNoPartialFileAndNoTemporaryBehind) {
  orvane_test::TempDir temp;
  const auto former = temp / "former";
  const auto data_dir = temp / "client";
  // 1 << 20 is 1048576 bytes, sixteen times the 65536 byte limit set below, so the copy has to
  // break off part way.
  write_text(former / "data" / "profiles.json", std::string(1 << 20, 'p'));
  ASSERT_TRUE(create_data_dirs(data_dir));
  {
    const orvane_test::FileSizeLimit limit(64 * 1024);
    auto interrupted = migrate_former_dir(data_dir, former);
    ASSERT_FALSE(interrupted) << "the copy of 1 MiB should fail at 64 KiB";
    EXPECT_EQ(interrupted.error().kind(), CoreErrorKind::Io) << interrupted.error().message();
  }
  // Existing files are never overwritten, so a partial file under the final name would be taken
  // for a finished one and kept. The folder has to be empty here for the next run to copy the file
  // whole.
  EXPECT_EQ(entries_of(data_dir / "data"), std::vector<std::string>{});

  // The next start copies it whole.
  auto copied = migrate_former_dir(data_dir, former);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(*copied, 1u);
  EXPECT_EQ(entries_of(data_dir / "data"), std::vector<std::string>{"profiles.json"});
  EXPECT_EQ(read_text(data_dir / "data" / "profiles.json"), std::string(1 << 20, 'p'));
}

TEST(Migration, SkipsMissingOrSameFolders) {
  orvane_test::TempDir temp;
  write_text(temp / "client" / "data" / "x.json", "1");
  EXPECT_EQ(*migrate_former_dir(temp / "other", temp / "missing"), 0u);
  // Both paths name the same folder although their text differs: the "." and the empty last
  // component are ignored, so the folder is not treated as its own former one.
  EXPECT_EQ(*migrate_former_dir(temp / "client", temp.path() / "." / "client" / ""), 0u);
  write_text(temp / "file", "x");
  // A former path that is a plain file counts as nothing to migrate, the same as a missing one.
  EXPECT_EQ(*migrate_former_dir(temp / "client", temp / "file"), 0u);
  EXPECT_TRUE(same_path_components("/a/b/", "/a/./b"));
  EXPECT_FALSE(same_path_components("/a/b", "/a/c"));
}

TEST(Migration, AFailedCopyIsATransferError) {
  orvane_test::TempDir temp;
  write_text(temp / "former" / "data" / "profiles.json", "x");
  // A file at client/data blocks the folder of that name, so the failure is reported for creating
  // the folder and not for copying a file.
  write_text(temp / "client" / "data", "a file where the folder should be");
  const auto copied = migrate_former_dir(temp / "client", temp / "former");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().kind(), CoreErrorKind::Io);
  EXPECT_TRUE(copied.error().message().starts_with("ошибка файловой системы (создание каталога "))
      << copied.error().message();
}

}  // namespace
}  // namespace vpn_core
