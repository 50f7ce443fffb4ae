#include "platform/installer_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/support/child.h"
#include "tests/platform/support/scratch_dir.h"

namespace platform_test {
namespace {

// Waits (up to five minutes: it ends on the text, the limit only on a child that never writes) for the child, started
// as "setup.exe", to write what it was started with. The child renames a whole record into place, yet in a new Wine
// prefix the name was once seen before its text: the wait ends on the text, which always holds at least the "cwd" line.
std::string launch_record(const std::filesystem::path& folder) {
  const std::filesystem::path record = folder / "launched.txt";
  std::string text;
  for (int tick = 0; tick < 30000 && text.empty(); ++tick) {
    if (tick > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  return text;
}

TEST(InstallerLaunchWindows, StartsOurSetupInItsFolderWithTheSwitchOfTheMode) {
  struct Case {
    platform::InstallMode mode;
    std::string expected_args;
  };
  for (const Case& c :
       {Case{platform::InstallMode::Passive, "arg " + hex("/P") + "\n"},
        Case{platform::InstallMode::Quiet, "arg " + hex("/S") + "\n"}, Case{platform::InstallMode::BasicUi, ""}}) {
    ScratchDir folder;
    const std::filesystem::path setup = folder / "setup.exe";
    std::filesystem::copy_file(child_program(), setup);
    ASSERT_TRUE(platform::check_installer_launch(setup));
    const auto launched = platform::launch_installer(setup, c.mode);
    ASSERT_TRUE(launched) << launched.error();
    const auto own_folder = folder.path().u8string();
    EXPECT_EQ(launch_record(folder.path()),
              "cwd " + hex(std::string(own_folder.begin(), own_folder.end())) + "\n" + c.expected_args);
  }
}

TEST(InstallerLaunchWindows, RefusesWhatIsNoInstallerAndFailsForAMissingFile) {
  ScratchDir folder;
  EXPECT_EQ(platform::check_installer_launch(folder / "setup.zip").error(), "неизвестный вид установщика");
  EXPECT_FALSE(platform::launch_installer(folder / "setup.zip", platform::InstallMode::Passive));
  const auto missing = platform::launch_installer(folder / "missing.exe", platform::InstallMode::Passive);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
  EXPECT_EQ(platform::release_platform_key(), "windows-x86_64");
}

}  // namespace
}  // namespace platform_test
