#include "desktop/entry/process_entry.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <vector>

#include "core/base/log.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane {
namespace {

using Arguments = std::vector<std::string>;
using platform::ElevatedLaunch;
using platform::LaunchRefusal;

// The system as the entry sees it, with every call recorded.
struct StandInSystem {
  std::optional<std::filesystem::path> app_data;
  bool elevated = false;
  std::optional<std::filesystem::path> executable = "/opt/orvane/orvane";
  std::optional<std::filesystem::path> current_dir = "/home/user";
  // A default-constructed expected<void> holds success, so launches are accepted unless a test
  // stores a LaunchRefusal here.
  std::expected<void, LaunchRefusal> launch_result;

  std::vector<std::pair<std::uint32_t, std::chrono::milliseconds>> waits;
  std::vector<ElevatedLaunch> launches;

  // The callbacks capture this, so the object must outlive the EntrySystem and must not move. They
  // read the fields when called, not when system() is called.
  EntrySystem system() {
    return EntrySystem{
        .wait_for_process_end =
            [this](std::uint32_t pid, std::chrono::milliseconds limit) {
              waits.emplace_back(pid, limit);
              // Answers at once, so the limit is recorded but no test sits it out.
              return platform::ProcessWait::Ended;
            },
        .app_data_dir = [this] { return app_data; },
        .is_elevated = [this] { return elevated; },
        .executable = [this] { return executable; },
        .current_directory = [this] { return current_dir; },
        .launch_elevated =
            [this](const ElevatedLaunch& launch) {
              launches.push_back(launch);
              return launch_result;
            },
    };
  }
};

// Listens to the log for its own lifetime and keeps the newest 16 lines. The destructor must
// remove the sink, or it would stay registered and go on receiving lines from later tests.
class CapturedLog {
 public:
  CapturedLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) { vpn_core::log::add_sink(sink_); }
  ~CapturedLog() { vpn_core::log::remove_sink(sink_); }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

class ProcessEntry : public ::testing::Test {
 protected:
  // The folder starts without a settings file, so the fixture's default state is one in which the
  // entry relaunches. Tests that need the program to stay put write runAsAdmin off first.
  ProcessEntry() { system.app_data = temp.path(); }

  void write_settings(std::string_view json) {
    orvane_test::write_text(temp / "ru.orvane.client" / "data" / "settings.json", json);
  }

  orvane_test::TempDir temp;
  StandInSystem system;
};

// A relaunch needs four things at once: a data folder, runAsAdmin on, no elevation yet, and no
// --elevated-launch among the arguments. Each of the last four rows breaks just one of them. The
// flag is what stops a loop: a relaunched process that still is not elevated runs on instead of
// launching again.
TEST_F(ProcessEntry, RelaunchDecisionTable) {
  const struct {
    const char* name;
    bool has_data_dir;
    std::optional<bool> run_as_admin;  // nullopt: no settings file (the defaults: on)
    bool elevated;
    bool elevated_launch_flag;
    bool relaunches;
  } cases[] = {
      {"first start without settings", true, std::nullopt, false, false, true},
      {"runAsAdmin on, not elevated", true, true, false, false, true},
      {"already elevated", true, true, true, false, false},
      {"runAsAdmin off", true, false, false, false, false},
      {"product of a relaunch", true, true, false, true, false},
      {"no application-data folder", false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane_test::TempDir data;
    StandInSystem stand_in;
    stand_in.app_data = c.has_data_dir ? std::optional(data.path()) : std::nullopt;
    stand_in.elevated = c.elevated;
    // The last row writes its file too, but the entry is not told the folder. It shows that a
    // missing folder means no relaunch, while a missing file means the defaults and so a relaunch.
    if (c.run_as_admin) {
      orvane_test::write_text(data / "ru.orvane.client" / "data" / "settings.json",
                              *c.run_as_admin ? R"({"runAsAdmin":true})" : R"({"runAsAdmin":false})");
    }
    Arguments arguments{"orvane"};
    if (c.elevated_launch_flag) arguments.emplace_back("--elevated-launch");
    const EntryOutcome outcome = process_entry(arguments, stand_in.system());
    EXPECT_EQ(stand_in.launches.size(), c.relaunches ? 1u : 0u);
    EXPECT_EQ(outcome, c.relaunches ? EntryOutcome::ExitAfterRelaunch : EntryOutcome::Run);
  }
}

TEST_F(ProcessEntry, TheRelaunchCarriesTheArgumentsAndTheCurrentDirectory) {
  const Arguments arguments{"/opt/orvane/orvane", "--autostart"};
  ASSERT_EQ(process_entry(arguments, system.system()), EntryOutcome::ExitAfterRelaunch);
  ASSERT_EQ(system.launches.size(), 1u);
  EXPECT_EQ(system.launches[0].executable, "/opt/orvane/orvane");
  EXPECT_EQ(system.launches[0].parameters, "--autostart --elevated-launch");
  EXPECT_EQ(system.launches[0].working_directory, "/home/user");
}

TEST_F(ProcessEntry, WithoutACurrentDirectoryTheExecutablesFolderServes) {
  system.current_dir = std::nullopt;
  ASSERT_EQ(process_entry(Arguments{"orvane"}, system.system()), EntryOutcome::ExitAfterRelaunch);
  EXPECT_EQ(system.launches.at(0).working_directory, "/opt/orvane");

  // With no executable path there is nothing to launch, so the entry runs on even though a current
  // directory is known.
  StandInSystem nowhere;
  nowhere.app_data = temp.path();
  nowhere.executable = std::nullopt;
  EXPECT_EQ(process_entry(Arguments{"orvane"}, nowhere.system()), EntryOutcome::Run);
  // A bare name has an empty parent path, so once the current directory is gone too, no working
  // folder can be derived and no launch is tried.
  nowhere.executable = "orvane";
  nowhere.current_dir = std::nullopt;
  EXPECT_EQ(process_entry(Arguments{"orvane"}, nowhere.system()), EntryOutcome::Run);
  EXPECT_TRUE(nowhere.launches.empty());
}

TEST_F(ProcessEntry, ABrokenSettingsFileReadsAsTheDefaults) {
  write_settings("{ not json");
  EXPECT_EQ(process_entry(Arguments{"orvane"}, system.system()), EntryOutcome::ExitAfterRelaunch);
}

// A refusal never ends the program: the outcome is Run. declined_by_user picks the wording, so the
// first row's text leaves its code out, while the other two differ only in the code they show.
TEST_F(ProcessEntry, ARefusedRelaunchIsOneWarningAndTheProgramGoesOn) {
  const struct {
    LaunchRefusal refusal;
    std::string text;
  } cases[] = {
      {{true, 1223}, "запрос прав администратора отклонён в окне UAC"},
      {{false, 2}, "не удалось запустить Orvane с правами администратора (код 2)"},
      {{false, 95}, "не удалось запустить Orvane с правами администратора (код 95)"},
  };
  for (const auto& c : cases) {
    // A new capture for each row, so the count of one line covers this refusal alone.
    CapturedLog log;
    system.launch_result = std::unexpected(c.refusal);
    EXPECT_EQ(process_entry(Arguments{"orvane"}, system.system()), EntryOutcome::Run);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[vpn_core::app] [warning] права администратора не получены, Orvane работает без них err=" +
                            c.text),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(ProcessEntry, NoRelaunchNoWarning) {
  CapturedLog log;
  write_settings(R"({"runAsAdmin":false})");
  EXPECT_EQ(process_entry(Arguments{"orvane"}, system.system()), EntryOutcome::Run);
  EXPECT_TRUE(log.lines().empty());
}

// runAsAdmin is off to keep a relaunch out of the picture. The second call shows that a malformed
// first value means no wait at all, although a valid argument follows it.
TEST_F(ProcessEntry, WaitsForTheNamedProcessFirst) {
  write_settings(R"({"runAsAdmin":false})");
  process_entry(Arguments{"orvane", "--wait-pid=+4321"}, system.system());
  ASSERT_EQ(system.waits.size(), 1u);
  EXPECT_EQ(system.waits[0].first, 4321u);
  EXPECT_EQ(system.waits[0].second, std::chrono::milliseconds(15000));

  system.waits.clear();
  process_entry(Arguments{"orvane", "--wait-pid=x", "--wait-pid=1"}, system.system());
  EXPECT_TRUE(system.waits.empty());
}

}  // namespace
}  // namespace orvane
