/*
 * Checks the path from saved settings to the autostart entry of the system. One group runs
 * save_settings with a real synchroniser and looks at the desktop entry file that results. The
 * other gives AutostartSynchroniser a replaced apply function and fixed probes, to see what
 * request it builds and how failures come back. A failed synchronisation is carried inside a
 * successful save reply, so the helpers look at both levels. The last test covers synchronisation
 * at start, where a failure ends up in the log.
 */
#include "desktop/autostart/autostart_sync.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/app/settings_commands.h"
#include "core/storage/data_dir.h"
#include "desktop/autostart/desktop_entry.h"
#include "desktop/autostart/task_scheduler.h"
#include "desktop/command_error.h"
#include "platform/system_info.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/scratch.h"

namespace orvane {
namespace {

// The save went through and the autostart entry followed it.
bool synced(const vpn_core::Result<vpn_core::SavedSettings>& reply) { return reply && reply->autostart; }

// What the settings command answers for a save whose autostart step failed.
std::string autostart_failure(const vpn_core::Result<vpn_core::SavedSettings>& reply) {
  // The two early answers are not error texts of the program; they make a failed comparison show
  // whether the save itself failed or the autostart step unexpectedly succeeded.
  if (!reply) return "not saved: " + reply.error().message();
  if (reply->autostart) return "synchronised";
  return CommandError(command_errors::AutostartAfterSave{reply->autostart.error().message()}).message();
}

using vpn_core::App;
using vpn_core::AppSettings;
using vpn_core::Result;

// A fresh application over its own temporary folder. Members are built in order and destroyed in
// reverse, so temp has to stay first: app is built on a path inside it, and the fixture lets go of
// its share of app before temp is destroyed.
struct AppFixture {
  orvane_test::TempDir temp;
  std::shared_ptr<App> app = *vpn_core::build_app(temp / "client", std::nullopt, std::nullopt);

  // Starts from the defaults and changes just the two fields that matter to autostart, so the
  // result can also be compared as a whole with what the application holds after a save.
  AppSettings settings_with(bool autostart, bool run_as_admin = false) const {
    AppSettings settings = vpn_core::default_settings();
    settings.autostart = autostart;
    settings.run_as_admin = run_as_admin;
    return settings;
  }
};

// This machine's own entry (an XDG autostart entry), driven by save_settings as the settings command drives it.
class DesktopEntryThroughSaveSettings : public ::testing::Test {
 protected:
  // The order of these members matters: config_home and entry use f.temp, and XDG_CONFIG_HOME is
  // already redirected when the synchroniser is built, which keeps the tests away from the real
  // configuration of whoever runs them.
  AppFixture f;
  orvane_test::ScopedEnvironment config_home{"XDG_CONFIG_HOME", (f.temp / "config").string()};
  std::filesystem::path entry = f.temp / "config" / "autostart" / "ru.orvane.client.desktop";
  AutostartSynchroniser autostart;
  // Holds a pointer to the fixture and calls its autostart member, so both must be alive whenever
  // save_settings runs the callback.
  vpn_core::AutostartSync sync = [this](App& app) { return autostart.sync(app); };
};

TEST_F(DesktopEntryThroughSaveSettings, SavingCreatesUpdatesAndRemovesTheEntry) {
  // The entry must name the running program, which here is the test binary, so the expected text
  // is computed and not written out.
  const std::string expected = desktop_entry_text(*platform::executable_path());

  ASSERT_TRUE(synced(vpn_core::save_settings(*f.app, f.settings_with(true), sync)));
  EXPECT_EQ(orvane_test::read_text(entry), expected);

  // A stale entry pointing to an old path must be overwritten on the next save. That save also
  // turns run_as_admin on and still expects the same text: the flag has no effect on a desktop
  // entry.
  orvane_test::write_text(entry, "[Desktop Entry]\nExec=/old/place/orvane --autostart\n");
  ASSERT_TRUE(synced(vpn_core::save_settings(*f.app, f.settings_with(true, true), sync)));
  EXPECT_EQ(orvane_test::read_text(entry), expected);

  ASSERT_TRUE(synced(vpn_core::save_settings(*f.app, f.settings_with(false), sync)));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(std::filesystem::is_empty(entry.parent_path()));  // no temporary file of the writer is left either

  ASSERT_TRUE(synced(vpn_core::save_settings(*f.app, f.settings_with(false), sync)));  // nothing to remove: still fine
}

TEST_F(DesktopEntryThroughSaveSettings, AnUnwritableFolderFailsTheSyncButKeepsTheSettings) {
  // The tests run as root, for whom permission bits stop nothing: a file stands where the folder should be.
  orvane_test::write_text(entry.parent_path(), "not a folder");
  // A failed autostart step does not roll the save back, so the new settings must be found both in
  // memory and in the settings file.
  const AppSettings settings = f.settings_with(true);
  auto reply = vpn_core::save_settings(*f.app, settings, sync);
  EXPECT_TRUE(autostart_failure(reply).starts_with(
      "настройки сохранены, но автозапуск изменить не удалось: ошибка файловой системы ("))
      << autostart_failure(reply);
  EXPECT_EQ(vpn_core::current_settings(*f.app), settings);
  EXPECT_EQ(orvane_test::read_text(vpn_core::settings_path(f.temp / "client")),
            vpn_core::settings_to_file_text(settings));

  // Off needs no folder: there is no entry to remove.
  EXPECT_TRUE(synced(vpn_core::save_settings(*f.app, f.settings_with(false), sync)));
}

// Stands in for the facts about the running program. The lambdas from probes() keep a pointer to
// this object and read its fields at each call, so it must outlive the synchroniser that uses
// them.
struct FixedProbes {
  std::filesystem::path executable = "/opt/orvane/orvane";
  bool elevated = false;
  AutostartProbes probes() const {
    return {.executable_path = [this]() -> std::expected<std::filesystem::path, std::error_code> { return executable; },
            .is_elevated = [this] { return elevated; }};
  }
};

TEST(AutostartSynchroniser, AppliesTheSettingsInForceWithTheProgramsFacts) {
  AppFixture f;
  FixedProbes facts{.elevated = true};
  std::vector<AutostartRequest> requests;
  AutostartSynchroniser autostart(
      [&](const AutostartRequest& request) -> Result<void> {
        requests.push_back(request);
        return {};
      },
      facts.probes());
  *f.app->settings_lock.lock() = f.settings_with(true, false);
  // The settings are put in place directly, without save_settings, so the request can only come
  // from what the application holds now. The object returned by lock() is a temporary that ends
  // with the assignment, so it no longer exists when sync runs.
  ASSERT_TRUE(autostart.sync(*f.app));
  *f.app->settings_lock.lock() = f.settings_with(false, true);
  ASSERT_TRUE(autostart.sync(*f.app));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].executable, "/opt/orvane/orvane");
  // The two requests have opposite autostart and run_as_admin values, so swapped fields would
  // show; elevated comes from the probe and is true both times.
  EXPECT_TRUE(requests[0].autostart && !requests[0].run_as_admin && requests[0].elevated);
  EXPECT_TRUE(!requests[1].autostart && requests[1].run_as_admin && requests[1].elevated);
}

TEST(AutostartSynchroniser, FailuresBeforeAndDuringTheWorkGiveTheirTexts) {
  AppFixture f;
  // The apply function here would succeed, so the error can only come from looking up the
  // program's path. Its text names that step, followed by the system's own message, which is not
  // compared.
  AutostartSynchroniser no_path([](const AutostartRequest&) -> Result<void> { return {}; },
                                {.executable_path = []() -> std::expected<std::filesystem::path, std::error_code> {
                                   return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
                                 },
                                 .is_elevated = [] { return false; }});
  auto synced = no_path.sync(*f.app);
  ASSERT_FALSE(synced);
  EXPECT_TRUE(synced.error().message().starts_with("ошибка файловой системы (определение пути к приложению): "))
      << synced.error().message();

  FixedProbes facts;
  // An exception thrown while the entry is being applied must not leave sync; it comes back as an
  // error that holds the exception's text.
  AutostartSynchroniser throwing(
      [](const AutostartRequest&) -> Result<void> { throw std::runtime_error("нет памяти"); }, facts.probes());
  synced = throwing.sync(*f.app);
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().message(), "синхронизация автозапуска прервана: нет памяти");
}

TEST(AutostartSynchroniser, TheTaskSchedulerRefusalReachesTheSettingsCommand) {
  AppFixture f;
  orvane_test::ScopedEnvironment user("USERNAME", "petr");
  FixedProbes facts{.elevated = false};
  std::vector<std::string> programs;
  // Runs the real apply_autostart over a fake command runner. Each command answers false: for reg
  // that is no failure, and for /Query it means there is no task. With administrator rights
  // requested and no elevation, the request is then refused before any /Create, which is why two
  // programs are recorded.
  AutostartSynchroniser autostart(
      [&](const AutostartRequest& request) {
        return apply_autostart(request, [&](std::string_view program, const std::vector<std::string>& arguments) {
          programs.push_back(std::string(program) + " " + arguments.at(0));
          return false;  // no task yet
        });
      },
      facts.probes());
  auto reply =
      vpn_core::save_settings(*f.app, f.settings_with(true, true), [&](App& app) { return autostart.sync(app); });
  EXPECT_EQ(autostart_failure(reply),
            "настройки сохранены, но автозапуск изменить не удалось: автозапуск с правами администратора может "
            "включить только Orvane, запущенный от имени администратора");
  EXPECT_EQ(programs, (std::vector<std::string>{"reg delete", "schtasks /Query"}));
}

TEST(AutostartSynchroniser, AFailureAtStartIsLoggedAndNothingMore) {
  AppFixture f;
  FixedProbes facts;
  AutostartSynchroniser autostart(
      [](const AutostartRequest&) -> Result<void> { return std::unexpected(vpn_core::errors::Platform{"сбой"}); },
      facts.probes());
  // The capture has to exist before the call, as the log line is the one trace of the failure that
  // the test can look at.
  orvane_test::LogCapture log;
  sync_autostart_at_start(autostart, *f.app);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"orvane_lib warning автозапуск не синхронизирован с настройками err=сбой"}));
}

}  // namespace
}  // namespace orvane
