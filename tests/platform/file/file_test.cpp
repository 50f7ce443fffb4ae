/*
 * Works on real files in a temporary folder to check that NewFile creates only names that are not
 * yet taken, and that replace_file moves a finished file over an older one.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/lib/temp_dir.h"

namespace platform {
namespace {

std::string content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(NewFile, NeverOpensAnExistingName) {
  orvane_test::TempDir dir;
  const auto path = dir / "taken";
  std::ofstream(path) << "kept";
  auto file = NewFile::create(path, FileAccess::OwnerOnly);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), std::errc::file_exists);
  // The refused create must not have truncated the file either.
  EXPECT_EQ(content(path), "kept");
}

TEST(NewFile, WritesFlushesAndReplaces) {
  orvane_test::TempDir dir;
  const auto from = dir / "new";
  const auto to = dir / "target";
  std::ofstream(to) << "old";
  {
    auto file = NewFile::create(from, FileAccess::OwnerOnly);
    ASSERT_TRUE(file);
    const std::string text(100000, 'z');
    ASSERT_TRUE(file->write_all(std::as_bytes(std::span(text.data(), text.size()))));
    ASSERT_TRUE(file->flush_to_disk());
    // The file is closed before replace_file runs, so the rename does not meet a handle of the
    // test's own.
    ASSERT_TRUE(file->close());
    ASSERT_TRUE(file->close());  // closing twice is harmless
  }
  ASSERT_TRUE(replace_file(from, to));
  EXPECT_EQ(content(to), std::string(100000, 'z'));
  EXPECT_FALSE(std::filesystem::exists(from));
  // The first replacement moved the source away, so the same call now finds nothing to move.
  EXPECT_EQ(replace_file(from, to).error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace platform
