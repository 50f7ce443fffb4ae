/*
 * Feeds small archives built in memory to extract_core_archive and compares the resulting folder,
 * file by file, with what should be there. The fixture's temporary directory holds a bin folder
 * that it doesn't create itself, so a test can tell a refused archive from one that was partly
 * written. Expected trees are exact maps of name to content, so an unexpected extra file fails a
 * test just as a missing one does. Failures are judged by the full message text or by its fixed
 * beginning.
 */
#include "core/connection/core_archive.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/test_archive.h"

namespace vpn_core {
namespace {

using orvane_test::ArchiveEntry;
using orvane_test::file_tree;
using orvane_test::read_text;
using Format = platform::CoreArchiveFormat;

// The program has both flags set and the two databases have neither. The tests show the effect:
// the program must be present and ends with mode 0755, while a missing database is accepted.
const std::vector<WantedCoreFile> kXrayFiles = {
    {"xray", true, true}, {"geoip.dat", false, false}, {"geosite.dat", false, false}};

class ExtractCoreArchive : public ::testing::Test {
 protected:
  std::filesystem::path bin() const { return dir_ / "bin"; }
  Result<void> extract(const std::string& archive, Format format = Format::Zip,
                       const std::vector<WantedCoreFile>& wanted = kXrayFiles) {
    return extract_core_archive(archive, format, bin(), wanted);
  }
  // Gives an empty string on success, so a test that expects a message also fails when the
  // extraction unexpectedly works.
  std::string error_text(const Result<void>& result) { return result ? "" : result.error().message(); }
  orvane_test::TempDir dir_;
};

// Matching ignores folders and letter case, but the file on disk takes the wanted spelling:
// nested/deeper/XRAY becomes bin/xray. Of the two geoip.dat entries the earlier one wins.
TEST_F(ExtractCoreArchive, TakesTheWantedFilesByBaseNameInAnyFolderAndCase) {
  const std::string archive = orvane_test::make_zip({
      {"README.md", "readme"},
      {"nested/", "", ArchiveEntry::Type::Folder, 0755},
      {"nested/deeper/XRAY", "new xray", ArchiveEntry::Type::File, 0755},
      {"geoip.dat", "geoip"},
      {"other/geoip.dat", "second geoip"},
      {"GeoSite.DAT", "geosite"},
  });
  // The message after << is evaluated only when the assertion fails, so the second extraction runs
  // just to obtain the error text.
  ASSERT_TRUE(extract(archive)) << error_text(extract(archive));
  EXPECT_EQ(file_tree(bin()), (std::map<std::string, std::string>{
                                  {"xray", "new xray"}, {"geoip.dat", "geoip"}, {"geosite.dat", "geosite"}}));
}

// Posix file modes; Windows has none to check (the Windows build leaves this case out).
TEST_F(ExtractCoreArchive, TheProgramGetsMode0755) {
  ASSERT_TRUE(extract(orvane_test::make_zip({{"xray", "xray", ArchiveEntry::Type::File, 0755}})));
  EXPECT_EQ(std::filesystem::status(bin() / "xray").permissions(), std::filesystem::perms(0755));
}

TEST_F(ExtractCoreArchive, TarGzWithTheExecutableInAFolder) {
  const std::string archive = orvane_test::make_tar_gz({
      {"sing-box-1.11.0-linux-amd64/", "", ArchiveEntry::Type::Folder, 0755},
      {"sing-box-1.11.0-linux-amd64/LICENSE", "license"},
      {"sing-box-1.11.0-linux-amd64/sing-box", "singbox binary", ArchiveEntry::Type::File, 0755},
  });
  const std::vector<WantedCoreFile> wanted = {{"sing-box", true, true}};
  ASSERT_TRUE(extract(archive, Format::TarGz, wanted)) << error_text(extract(archive, Format::TarGz, wanted));
  EXPECT_EQ(file_tree(bin()), (std::map<std::string, std::string>{{"sing-box", "singbox binary"}}));
}

// The two halves share one folder, so it is removed in between; otherwise files of the first
// extraction would hide what the second one did.
TEST_F(ExtractCoreArchive, OptionalFilesMayBeMissingRequiredOnesMayNot) {
  ASSERT_TRUE(extract(orvane_test::make_zip({{"xray", "x"}, {"geoip.dat", "g"}})));
  EXPECT_EQ(file_tree(bin()), (std::map<std::string, std::string>{{"xray", "x"}, {"geoip.dat", "g"}}));

  std::filesystem::remove_all(bin());
  const auto missing = extract(orvane_test::make_zip({{"geoip.dat", "g"}, {"geosite.dat", "s"}}));
  EXPECT_EQ(error_text(missing), "загрузка ядра: в архиве нет файла xray");
  // The archive did hold both databases, so an absent folder shows that the required file is
  // looked for before anything is written.
  EXPECT_FALSE(std::filesystem::exists(bin()));
}

// Only regular files count, and only by their base name. The folder xray/ is passed over, so
// /tmp/absolute/xray supplies the program; the link geoip.dat is passed over too and, being
// optional, is simply absent from the result.
TEST_F(ExtractCoreArchive, FoldersLinksAndEscapingNamesNeverDecideWhereFilesGo) {
  const std::string archive = orvane_test::make_zip({
      {"xray/", "", ArchiveEntry::Type::Folder, 0755},                  // a folder named like the executable
      {"geoip.dat", "/etc/passwd", ArchiveEntry::Type::Symlink, 0777},  // a link named like a database
      {"../geosite.dat", "escaping geosite"},
      {"/tmp/absolute/xray", "absolute xray", ArchiveEntry::Type::File, 0755},
      {"..\\..\\x", "backslashes"},
  });
  ASSERT_TRUE(extract(archive)) << error_text(extract(archive));
  EXPECT_EQ(file_tree(bin()),
            (std::map<std::string, std::string>{{"xray", "absolute xray"}, {"geosite.dat", "escaping geosite"}}));
  // Nothing beside the folder: the temp dir holds bin alone.
  std::vector<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    top.push_back(entry.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"bin"});
}

// The link comes first and has the wanted base name, so taking the first name match without
// looking at the entry type would pick it instead of the real file.
TEST_F(ExtractCoreArchive, TarLinksAreSkipped) {
  const std::string archive = orvane_test::make_tar_gz({
      {"dir/sing-box", "/bin/sh", ArchiveEntry::Type::Symlink, 0777},
      {"dir/real/sing-box", "real", ArchiveEntry::Type::File, 0755},
  });
  const std::vector<WantedCoreFile> wanted = {{"sing-box", true, true}};
  ASSERT_TRUE(extract(archive, Format::TarGz, wanted));
  EXPECT_EQ(file_tree(bin()), (std::map<std::string, std::string>{{"sing-box", "real"}}));
}

TEST_F(ExtractCoreArchive, DamagedArchives) {
  EXPECT_TRUE(error_text(extract("not an archive at all")).starts_with("загрузка ядра: архив повреждён: "));
  EXPECT_TRUE(error_text(extract("")).starts_with("загрузка ядра: архив повреждён: "));
  // A zip given where a tar.gz is expected is refused, not guessed.
  EXPECT_TRUE(error_text(extract(orvane_test::make_zip({{"sing-box", "s"}}), Format::TarGz, {{"sing-box", true, true}}))
                  .starts_with("загрузка ядра: архив повреждён: "));

  // Content that does not inflate: flip bytes inside the compressed data of a big entry.
  std::string archive = orvane_test::make_zip({{"xray", std::string(200000, 'a') + "tail"}});
  // A zip local header is 30 bytes plus the name, 34 here, so bytes 60 to 89 lie past it in the
  // entry's data. XOR with a nonzero value changes every byte it touches.
  for (std::size_t i = 60; i < 90; ++i) archive[i] = static_cast<char>(archive[i] ^ 0x5A);
  const std::string text = error_text(extract(archive));
  // Either message is accepted, because the damage may be noticed while unpacking the entry or
  // while reading the archive around it.
  EXPECT_TRUE(text.starts_with("загрузка ядра: не удалось распаковать xray: ") ||
              text.starts_with("загрузка ядра: архив повреждён: "))
      << text;
  EXPECT_FALSE(std::filesystem::exists(bin() / "xray"));
}

// Extraction stops at the first file it cannot write and does not roll back: xray, written
// earlier, stays, and geosite.dat is never reached.
TEST_F(ExtractCoreArchive, AFailedWriteNamesTheFileAndKeepsEarlierOnes) {
  std::filesystem::create_directories(bin() / "geoip.dat");  // a folder where the file must go
  const auto result = extract(orvane_test::make_zip({{"xray", "x"}, {"geoip.dat", "g"}, {"geosite.dat", "s"}}));
  const std::string text = error_text(result);
  EXPECT_TRUE(text.starts_with("загрузка ядра: не удалось записать geoip.dat (")) << text;
  EXPECT_TRUE(text.ends_with(") — если ядро запущено, отключитесь и повторите")) << text;
  EXPECT_EQ(text.find("замена"), std::string::npos) << text;  // the Io context is dropped
  EXPECT_EQ(read_text(bin() / "xray"), "x");
  EXPECT_FALSE(std::filesystem::exists(bin() / "geosite.dat"));
}

}  // namespace
}  // namespace vpn_core
