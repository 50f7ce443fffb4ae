/*
 * Runs write_file_atomic and AtomicFileWriter against real temporary folders and checks the
 * target, its mode bits and the folder listing after both successes and forced failures. Comparing
 * the exact set of folder entries is what proves that no temporary stayed beside the target.
 * Failures come from folders or files put in the way and from lowered process limits, and the
 * limits are scoped so that they are lifted again before the closing checks open anything. The
 * last test covers the separate sweep for temporaries that their writer could no longer remove.
 */
#include "core/storage/atomic_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "core/storage/read_file.h"
#include "tests/core/storage/temporary_name.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The first value() needs a successful read and the second an existing file, so an absent file
// cannot pass for an empty one.
std::string content(const fs::path& path) { return read_file_if_exists(path).value().value(); }

mode_t permissions(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so a
  // comparison with 0600 also fails if one of those is set.
  return info.st_mode & 07777;
}

// The parenthesis is left open: the caller appends the closing "): " and matches only the start of
// the message, because more text follows it.
std::string io_context_prefix(const std::string& step, const fs::path& path) {
  return "ошибка файловой системы (" + step + " " + display_path(path);
}

// Lowers a resource limit of this process for the life of the guard (tests run as root, so permissions cannot
// make a step fail; limits can).
class LimitGuard {
 public:
  LimitGuard(int resource, rlim_t value) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    // Only the soft limit moves. An unprivileged process may raise it again as far as the hard
    // limit, so leaving rlim_max alone keeps the restore possible.
    lowered.rlim_cur = value;
    EXPECT_EQ(::setrlimit(resource_, &lowered), 0);
  }
  // Also runs when an ASSERT returns early from the scope, so a lowered limit cannot leak into
  // later tests of the same process.
  ~LimitGuard() { ::setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

// Neither a nor b exists, so the write has to create both. No access argument is passed, which
// makes 0600 the default.
TEST(AtomicWrite, CreatesMissingFoldersAndAnOwnerOnlyFile) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "a" / "b" / "profiles.json";
  ASSERT_TRUE(write_file_atomic(target, "{\n  \"x\": 1\n}"));
  EXPECT_EQ(content(target), "{\n  \"x\": 1\n}");
  EXPECT_EQ(permissions(target), 0600u);
  EXPECT_EQ(entries(target.parent_path()), std::set<std::string>{"profiles.json"});
}

TEST(AtomicWrite, ReplacesAnExistingTargetWhole) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "settings.json";
  // 10000 old bytes against 5 new ones: overwriting in place without truncation would leave 9995
  // old bytes after "short".
  std::ofstream(target) << std::string(10000, 'x');
  // Starting from 0644 shows that the old file's mode is not carried over to its replacement.
  fs::permissions(target, fs::perms(0644));
  ASSERT_TRUE(write_file_atomic(target, "short"));
  EXPECT_EQ(content(target), "short");
  EXPECT_EQ(permissions(target), 0600u);
  // Empty content is a valid write and gives an empty file, not a removed or unchanged one.
  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(content(target), "");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.json"});
}

TEST(AtomicWrite, ExecutableAccessLetsTheOwnerRunTheFile) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "bin" / "xray.exe";
  ASSERT_TRUE(write_file_atomic(target, "#!/bin/sh\n", platform::FileAccess::OwnerExecutable));
  EXPECT_EQ(permissions(target), 0700u);
}

TEST(AtomicWrite, TemporaryNamesFollowTheTemplateAndNeverRepeat) {
  const fs::path target = fs::path("/data") / "profiles.json";
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const fs::path temporary = temporary_path_for(target);
    // The temporary has to share the target's folder, because a rename replaces a file atomically
    // only within one file system.
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    EXPECT_TRUE(is_temporary_name(temporary.filename().string(), "profiles.json")) << temporary;
    names.insert(temporary.filename().string());
  }
  // A set drops repeats, so 50 entries after 50 calls mean that no two names were equal.
  EXPECT_EQ(names.size(), 50u);
  // A bare target has no parent, so the whole returned path has to be a temporary name with no
  // folder part in front.
  EXPECT_TRUE(is_temporary_name(temporary_path_for("device.json").string(), "device.json"));
}

TEST(AtomicWrite, FolderAtTheTargetFailsTheReplacementAndLeavesNothing) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "profiles.json";
  // A file cannot be renamed over a folder, while the parent folder itself is usable. The failure
  // therefore comes at the replacement step, when the temporary has already been written and has
  // to be removed again.
  fs::create_directory(target);
  std::ofstream(target / "inside") << "kept";
  auto result = write_file_atomic(target, "new");
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<errors::Io>());
  EXPECT_EQ(result.error().get_if<errors::Io>()->context, "замена " + display_path(target));
  EXPECT_TRUE(result.error().message().starts_with(io_context_prefix("замена", target) + "): "))
      << result.error().message();
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"profiles.json"});
  EXPECT_EQ(content(target / "inside"), "kept");
}

TEST(AtomicWrite, FileWhereAFolderShouldBeFailsBeforeAnyTemporaryFile) {
  orvane_test::TempDir dir;
  std::ofstream(dir / "data") << "a file";
  // In the first target the file is the direct parent, in the second it sits one level higher. The
  // context names the target's parent in both cases, so the second reports data/deeper although
  // data is what blocks it.
  for (const fs::path& target : {dir / "data" / "settings.json", dir / "data" / "deeper" / "settings.json"}) {
    auto result = write_file_atomic(target, "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().get_if<errors::Io>()->context, "создание каталога " + display_path(target.parent_path()));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"data"});
    EXPECT_EQ(content(dir / "data"), "a file");
  }
}

TEST(AtomicWrite, FailedWriteRemovesTheTemporaryAndKeepsTheTarget) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "xray.json";
  std::ofstream(target) << "old";
  // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With
  // the signal ignored the write fails with EFBIG instead, the error 27 expected below.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  {
    const LimitGuard limit(RLIMIT_FSIZE, 1000);
    // The first 1000 of the 5000 bytes still fit under the limit, so the failure can leave a
    // partly filled temporary to clean up.
    auto result = write_file_atomic(target, std::string(5000, 'n'));
    ASSERT_FALSE(result);
    const std::string& context = result.error().get_if<errors::Io>()->context;
    // The temporary's name cannot be predicted, so the context is checked by its folder prefix and
    // by the form of its last component. filename() takes what follows the last slash, which drops
    // the step word in front.
    EXPECT_TRUE(context.starts_with("запись " + dir.path().string() + "/") &&
                is_temporary_name(fs::path(context).filename().string(), "xray.json"))
        << context;
    EXPECT_TRUE(result.error().message().ends_with("(os error 27)")) << result.error().message();
  }
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"xray.json"});
}

TEST(AtomicFileWriter, PiecesReachTheTargetOnlyAtCommit) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "setup.exe";
  std::ofstream(target) << "old";
  auto writer = AtomicFileWriter::create(target, platform::FileAccess::OwnerAlone);
  ASSERT_TRUE(writer) << writer.error().message();
  for (const char* piece : {"first ", "second ", "third"}) ASSERT_TRUE(writer->write(piece));
  EXPECT_EQ(content(target), "old") << "the target changes only at commit";
  // The two entries are the untouched target and the temporary that holds the pieces written so
  // far.
  EXPECT_EQ(entries(dir.path()).size(), 2u);
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(content(target), "first second third");
  EXPECT_EQ(permissions(target), 0600u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"setup.exe"});
}

TEST(AtomicFileWriter, DroppedBeforeCommitOrAfterAFailedWriteLeavesTheTargetAsItWas) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "setup.exe";
  std::ofstream(target) << "old";
  {
    auto writer = AtomicFileWriter::create(target);
    ASSERT_TRUE(writer);
    // The scope ends here without a commit, so destroying the writer has to remove the temporary.
    ASSERT_TRUE(writer->write("half of it"));
  }
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"setup.exe"});

  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  {
    auto writer = AtomicFileWriter::create(target);
    ASSERT_TRUE(writer);
    // Lowered after the writer has been created. The first 500 bytes fit under 1000, and the next
    // 5000 would bring the file to 5500, so the second write is the one that fails.
    const LimitGuard limit(RLIMIT_FSIZE, 1000);
    ASSERT_TRUE(writer->write(std::string(500, 'a')));
    const auto failed = writer->write(std::string(5000, 'b'));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().ends_with("(os error 27)")) << failed.error().message();
    // A writer whose write failed has to refuse the commit, or the target would be replaced by a
    // truncated file.
    EXPECT_FALSE(writer->commit()) << "nothing of a failed write is committed";
  }
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"setup.exe"});
}

TEST(AtomicWrite, FailedCreationLeavesTheTargetAbsent) {
  orvane_test::TempDir dir;
  const fs::path target = dir / "device.json";
  // dup returns the lowest free descriptor number, and RLIMIT_NOFILE is one above the highest
  // number that may be handed out. If 3 is the lowest free one, a limit of 3 leaves 0 to 2 usable
  // and makes the next open fail.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  {
    const LimitGuard limit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest_free));
    auto result = write_file_atomic(target, "{}");
    ASSERT_FALSE(result);
    const std::string& context = result.error().get_if<errors::Io>()->context;
    EXPECT_TRUE(context.starts_with("создание " + dir.path().string() + "/") &&
                is_temporary_name(fs::path(context).filename().string(), "device.json"))
        << context;
  }
  // Listing a folder needs a descriptor of its own, so it has to wait until the guard has restored
  // the limit.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(AtomicWrite, BareFileNameWritesIntoTheWorkingFolder) {
  orvane_test::TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const auto result = write_file_atomic("plain.json", "[]");
  // The working folder belongs to the whole process. It is restored before the assertion, which
  // could otherwise return and leave later tests inside the temporary folder.
  fs::current_path(previous);
  ASSERT_TRUE(result);
  EXPECT_EQ(content(dir / "plain.json"), "[]");
}

// Start-up removes what killed writers left: files named exactly as the writer names its temporaries, and only
// those. Names that merely look alike, folders and links survive.
TEST(AtomicWrite, LeftoverTemporaryFilesAreRemovedAndLookAlikesKept) {
  orvane_test::TempDir dir;
  const std::string digits = "0123456789abcdef0123456789abcdef";
  // Two names come from the writer's own naming function and two are spelled out, so the sweep is
  // checked against the function and against a fixed form. The .a.b name shows that the target's
  // name may itself contain dots.
  const std::set<std::string> leftovers = {temporary_path_for(dir / "profiles.json").filename().string(),
                                           temporary_path_for(dir / "xray.exe").filename().string(),
                                           ".settings.json." + digits + ".tmp", ".a.b." + digits + ".tmp"};
  const std::set<std::string> look_alikes = {
      "profiles.json",
      "profiles.json." + digits + ".tmp",  // no leading dot
      ".profiles.json." + digits + ".tmp.bak",
      ".profiles.json." + digits.substr(1) + ".tmp",  // 31 digits
      ".profiles.json.0123456789ABCDEF0123456789ABCDEF.tmp",
      ".profiles.json.0123456789abcdef0123456789abcdeg.tmp",
      ".profiles.json-" + digits + ".tmp",
      ".profiles.json." + digits + ".TMP",
      ".profiles.json.tmp",
  };
  for (const std::string& name : leftovers) std::ofstream(dir / name) << "{\"password\": \"secret\"}";
  for (const std::string& name : look_alikes) std::ofstream(dir / name) << "kept";
  // The folder and the link below carry exact temporary names, so only their type can save them.
  const std::string folder = ".configs." + digits + ".tmp";
  fs::create_directory(dir / folder);
  const std::string link = ".link." + digits + ".tmp";
  fs::create_symlink(dir / "profiles.json", dir / link);

  EXPECT_EQ(remove_leftover_temporary_files(dir.path()), leftovers.size());
  std::set<std::string> kept = look_alikes;
  kept.insert(folder);
  kept.insert(link);
  EXPECT_EQ(entries(dir.path()), kept);
  EXPECT_EQ(content(dir / "profiles.json"), "kept");
  // A folder that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(remove_leftover_temporary_files(dir / "missing"), 0u);
}

}  // namespace
}  // namespace vpn_core
