/*
 * Runs probe_core_version against small files written for each test and compares the CoreInfo it
 * returns: the kind, whether the core is installed, its version if one was read, and the path as
 * text. The fixture gives each test its own directory and a helper that turns a shell snippet into
 * an executable file, so no real core is started. The tests go from a well-behaved core, through a
 * missing one and odd output, to one that never ends and has to be killed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "core/connection/core_files.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/scratch.h"

namespace vpn_core {
namespace {

class ProbeCoreVersion : public ::testing::Test {
 protected:
  // Execution needs both the "#!/bin/sh" line and the mode set after writing. The returned path is
  // what a test hands to the probe.
  std::filesystem::path script(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    orvane_test::write_text(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  orvane_test::TempDir dir_;
};

TEST_F(ProbeCoreVersion, StandInCoresReportTheirVersions) {
  orvane_test::install_fake_core(xray_exe_path(dir_.path()));
  orvane_test::install_fake_core(singbox_exe_path(dir_.path()));
  EXPECT_EQ(probe_core_version(CoreKind::Xray, xray_exe_path(dir_.path()), orvane_test::kEventLimit),
            (CoreInfo{CoreKind::Xray, true, "25.1.30", path_text(xray_exe_path(dir_.path()))}));
  EXPECT_EQ(probe_core_version(CoreKind::SingBox, singbox_exe_path(dir_.path()), orvane_test::kEventLimit),
            (CoreInfo{CoreKind::SingBox, true, "1.11.4", path_text(singbox_exe_path(dir_.path()))}));
}

TEST_F(ProbeCoreVersion, MissingFileIsNotInstalledAndStartsNothing) {
  const auto path = dir_ / "bin" / "xray";
  EXPECT_EQ(probe_core_version(CoreKind::Xray, path), (CoreInfo{CoreKind::Xray, false, std::nullopt, path_text(path)}));
  // Makes "xray" itself a directory, so the path now exists but still holds no core: existence
  // alone must not count as installed.
  std::filesystem::create_directories(path);
  EXPECT_FALSE(probe_core_version(CoreKind::Xray, path).installed);
}

TEST_F(ProbeCoreVersion, OutputsWithoutAVersion) {
  struct Case {
    std::string body;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"exit 0", std::nullopt},
      {"echo 'Xray 1.8.4 (Xray)'; echo noise >&2; exit 3", "1.8.4"},  // the exit code is not examined
      {"echo 'Version 1.0' >&2; echo 'nothing here'", std::nullopt},  // only standard output counts
      {"test \"$1\" = version && echo 'Xray 2.0.0'", "2.0.0"},        // the single argument is "version"
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index gives each case a file of its own, core0 to core3, so no script overwrites an
    // earlier one.
    const auto path = script("core" + std::to_string(i), cases[i].body);
    const CoreInfo info = probe_core_version(CoreKind::Xray, path, orvane_test::kEventLimit);
    EXPECT_TRUE(info.installed) << cases[i].body;
    EXPECT_EQ(info.version, cases[i].version) << cases[i].body;
  }
  // A file that cannot be started is installed without a version.
  orvane_test::write_text(dir_ / "plain", "not a program");
  EXPECT_EQ(probe_core_version(CoreKind::Xray, dir_ / "plain").version, std::nullopt);
}

TEST_F(ProbeCoreVersion, AHangingCoreIsKilledAtTheLimit) {
  const auto identity_file = dir_ / "identity";
  // exec keeps the shell's id and start time, so the identity written is that of the sleep the probe must kill.
  const auto path =
      script("hang", orvane_test::write_own_identity_command(identity_file) + "; echo 'Xray 1.0'; exec sleep 600");
  const auto started = std::chrono::steady_clock::now();
  const CoreInfo info = probe_core_version(CoreKind::Xray, path, std::chrono::milliseconds(300));
  // Far below the hang and far above the limit: the limit acted.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(info.installed);
  // The script prints "Xray 1.0" before it sleeps, yet no version is expected: what a core printed
  // before it was stopped at the limit does not count.
  EXPECT_EQ(info.version, std::nullopt);
  const auto process = orvane_test::identify_in_file(identity_file);
  ASSERT_TRUE(process.has_value()) << "the hanging core never said who it was";
  // Polled rather than checked once, because a killed process can still be visible for a moment
  // after the probe has returned.
  EXPECT_TRUE(orvane_test::eventually([&] { return !orvane_test::process_alive(*process); }))
      << "the hanging core lives on";
}

}  // namespace
}  // namespace vpn_core
