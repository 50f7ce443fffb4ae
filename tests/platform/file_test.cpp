/*
 * Exercises the file layer on real files in a scratch folder: creating and writing new files,
 * replacing a target by a finished file, and reading a file to its end. Several tests hold a
 * second handle open while the file is written, replaced or removed, because there the sharing
 * rules of Windows and posix differ. Results are checked through plain standard streams, so the
 * layer's own reader does not vouch for its writer.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/platform/support/scratch_dir.h"
#include "tests/platform/support/this_system.h"

namespace platform_test {
namespace {

using platform::FileAccess;
using platform::NewFile;

std::string content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::byte> bytes_of(const std::string& text) { return std::as_bytes(std::span(text)); }

// Writes a whole new file through the layer.
void write_new(const std::filesystem::path& path, const std::string& text) {
  // ASSERT_TRUE returns from the function it stands in, so a failure here is recorded but ends
  // only this helper; the calling test goes on.
  auto file = NewFile::create(path, FileAccess::OwnerOnly);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_TRUE(file->write_all(bytes_of(text)));
  ASSERT_TRUE(file->flush_to_disk());
  ASSERT_TRUE(file->close());
}

TEST(NewFileTest, NeverOpensAnExistingName) {
  ScratchDir dir;
  const auto path = dir / "taken";
  std::ofstream(path) << "kept";
  auto file = NewFile::create(path, FileAccess::OwnerOnly);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), std::errc::file_exists) << file.error().message();
  // Shows that the failed create left the old bytes alone, neither truncated nor overwritten.
  EXPECT_EQ(content(path), "kept");
}

TEST(NewFileTest, WritesFlushesAndReplaces) {
  ScratchDir dir;
  const auto from = dir / "new";
  const auto to = dir / "target";
  std::ofstream(to) << "old";
  {
    auto file = NewFile::create(from, FileAccess::OwnerOnly);
    ASSERT_TRUE(file);
    const std::string text(100000, 'z');
    ASSERT_TRUE(file->write_all(bytes_of(text)));
    ASSERT_TRUE(file->flush_to_disk());
    ASSERT_TRUE(file->close());
    ASSERT_TRUE(file->close());  // closing twice is harmless
  }
  ASSERT_TRUE(platform::replace_file(from, to));
  EXPECT_EQ(content(to), std::string(100000, 'z'));
  EXPECT_FALSE(std::filesystem::exists(from));
  // The source went away with the first replacement, so a second one must report a missing file,
  // and must not succeed just because the target exists.
  const auto missing = platform::replace_file(from, to);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory) << missing.error().message();
}

TEST(NewFileTest, OthersMayReadTheFileWhileItIsWritten) {
  ScratchDir dir;
  const auto path = dir / "growing";
  auto file = NewFile::create(path, FileAccess::OwnerOnly);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(bytes_of("first part")));
  ASSERT_TRUE(file->flush_to_disk());
  // The writer is still open at this point. On Windows this open succeeds only if the writer's
  // handle shares reading.
  OpenForReading reader(path);
  ASSERT_TRUE(reader.is_open());
  EXPECT_EQ(reader.read_rest(), "first part");
}

TEST(ReplaceFileTest, ATargetOpenForReadingIsReplacedAndItsReaderKeepsTheOldContent) {
  ScratchDir dir;
  const auto target = dir / "settings.json";
  write_new(target, "old content");
  // Opened before the replacement, so this handle belongs to the old file, whatever the name
  // refers to later.
  OpenForReading reader(target);
  ASSERT_TRUE(reader.is_open());

  const auto next = dir / ".settings.json.tmp";
  write_new(next, "new content");
  const auto replaced = platform::replace_file(next, target);
  // Only a failure under Wine is skipped; if the call succeeds there, the checks below run as on
  // other systems.
  if (!replaced && wine_version()) {
    // Measured on Wine 8.0: the call fails with ERROR_INVALID_PARAMETER, and the MoveFileExW that the layer then
    // falls back to refuses an open target, as on Windows before 10.
    GTEST_SKIP() << "Wine " << *wine_version()
                 << " does not implement SetFileInformationByHandle(FileRenameInfoEx) with "
                    "FILE_RENAME_FLAG_POSIX_SEMANTICS";
  }
  ASSERT_TRUE(replaced) << replaced.error().message();
  // This opens the path anew and so gets the new file, while the reader below still holds the old
  // one.
  EXPECT_EQ(content(target), "new content");
  EXPECT_EQ(reader.read_rest(), "old content") << "the open handle still reads the replaced file";
  EXPECT_FALSE(std::filesystem::exists(next));
}

// On Windows a reader that does not share deletion (the standard library's file streams) keeps the file from being
// removed or replaced while it reads; on posix nothing can.
TEST(ReadOnlyFileTest, ReadsEverythingWhileOthersRemoveTheFile) {
  ScratchDir dir;
  const auto path = dir / "settings.json";
  const std::string text(200000, 'a');  // more than one read
  write_new(path, text);
  auto reader = platform::ReadOnlyFile::open(path);
  ASSERT_TRUE(reader) << reader.error().message();
  // The result has two layers: the outer one tells an error from an answer, the inner one a file
  // from no file.
  ASSERT_TRUE(*reader);
  std::error_code removed;
  // The name is removed before the first read, so all 200000 bytes have to come through the handle
  // that is already open.
  EXPECT_TRUE(std::filesystem::remove(path, removed)) << removed.message();
  const auto read = (*reader)->read_rest();
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, text);
}

TEST(ReadOnlyFileTest, NoFileAtThePathIsNothingNotAnError) {
  ScratchDir dir;
  // A missing file and a missing parent folder are separate error codes on Windows, and both must
  // count as no file.
  for (const auto& path : {dir / "missing", dir / "no-folder" / "missing"}) {
    const auto reader = platform::ReadOnlyFile::open(path);
    ASSERT_TRUE(reader) << path << ": " << reader.error().message();
    EXPECT_FALSE(*reader) << path;
  }
}

TEST(ReplaceFileTest, AFolderInTheWayIsAnErrorAndStays) {
  ScratchDir dir;
  const auto folder = dir / "folder";
  std::filesystem::create_directory(folder);
  // With a file inside, the folder cannot be replaced as an empty directory might be.
  std::ofstream(folder / "inside") << "kept";
  const auto next = dir / "next";
  write_new(next, "new");
  EXPECT_FALSE(platform::replace_file(next, folder));
  EXPECT_EQ(content(folder / "inside"), "kept");
  // A failed replacement leaves the source in place too, so its content is not lost.
  EXPECT_EQ(content(next), "new");
}

}  // namespace
}  // namespace platform_test
