/*
 * Runs setup_app() over a temporary folder with a shell that records each request, so the order of
 * start-up can be compared as one list: the App handed over, the tray, the window if it is wanted,
 * then the tasks. The fixture wraps the tasks so that their starts land in the same list. A
 * failing step cuts the list short, and an unusable data folder leaves it empty. The last test
 * goes to background_tasks() directly with a sync of its own.
 */
#include "desktop/startup/setup_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane {
namespace {

using Arguments = std::vector<std::string>;

// Records what start-up asks of the shell and what its tasks do, in order.
class RecordingShell : public StartupShell {
 public:
  // Keeps the App as well as noting it, so a test can check that the shell and the caller got the
  // same object.
  void manage(std::shared_ptr<vpn_core::App> app) override {
    record(app ? "manage App" : "manage nothing");
    managed = std::move(app);
  }
  // Recorded before the error is returned, so a failed step is still the last entry in the list.
  std::expected<void, std::string> build_tray() override {
    record("build tray");
    if (tray_error) return std::unexpected(*tray_error);
    return {};
  }
  std::expected<void, std::string> open_main_window() override {
    record("open main window");
    if (window_error) return std::unexpected(*window_error);
    return {};
  }

  // The lock lets a record come from any thread; the tests read the list directly once setup() has
  // returned.
  void record(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }

  std::mutex mutex;
  std::vector<std::string> events;
  std::shared_ptr<vpn_core::App> managed;
  // Either text, when set, makes its step fail with that message; left empty, the step succeeds.
  std::optional<std::string> window_error;
  std::optional<std::string> tray_error;
};

class SetupApp : public ::testing::Test {
 protected:
  std::expected<RunningApp, std::string> setup(Arguments arguments) {
    return setup_app(SetupRequest{std::move(arguments), temp.path(), "/opt/orvane/orvane"}, shell,
                     [this](std::shared_ptr<vpn_core::App> app) {
                       std::vector<BackgroundTask> tasks =
                           background_tasks(TaskContext{app, [](std::string_view, const vpn_core::OrderedJson&) {}});
                       // Each task records its start, then starts for real.
                       for (BackgroundTask& task : tasks) {
                         // The original start is copied into the lambda before the assignment
                         // replaces it. Calling task.start from inside would run this wrapper
                         // again instead of the real task.
                         task.start = [this, name = task.name, start = task.start] {
                           shell.record(std::string(name));
                           return start();
                         };
                       }
                       return tasks;
                     });
  }

  // Call it before setup(): the settings are read while the App is built.
  void write_settings(std::string_view json) {
    orvane_test::write_text(temp / "ru.orvane.client" / "data" / "settings.json", json);
  }

  // Declared before the shell and so destroyed after it: the App that the shell still holds is let
  // go before its folder is removed.
  orvane_test::TempDir temp;
  RecordingShell shell;
};

// Listed in starting order, since the tests compare the whole sequence and not just its members.
const std::vector<std::string> kTasks = {
    "sync_autostart_at_start", "forward_logs",       "publish_status",
    "watch_core_crashes",      "poll_traffic_stats", "refresh_subscriptions_task",
    "check_app_update_task",   "connect_on_launch",
};

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(SetupApp, BuildsTheAppThenTheTrayThenTheWindowThenStartsTheEightTasksInOrder) {
  auto running = setup({"orvane"});
  ASSERT_TRUE(running) << running.error();
  // The exact comparison also rules out a repeated step or a task started before the window.
  EXPECT_EQ(shell.events, concat({"manage App", "build tray", "open main window"}, kTasks));
  EXPECT_EQ(running->tasks.size(), 8u);
  EXPECT_EQ(running->app, shell.managed);
  EXPECT_EQ(running->app->data_dir, temp / "ru.orvane.client");
  EXPECT_EQ(running->app->own_exe_names, std::vector<std::string>{"orvane"});
  for (const char* folder : {"bin", "configs", "logs", "data"}) {
    EXPECT_TRUE(std::filesystem::is_directory(temp / "ru.orvane.client" / folder)) << folder;
  }
}

TEST_F(SetupApp, TheWindowWaitsOnlyForAnAutostartThatStaysMinimized) {
  // Only the exact argument "--autostart" together with startMinimized keeps the window closed.
  // "--autostart=1" and "--Autostart" count as ordinary launches, so their windows open although
  // the setting is on.
  const struct {
    Arguments arguments;
    bool start_minimized;
    bool window;
  } cases[] = {
      {{"orvane", "--autostart"}, true, false},  {{"orvane", "--autostart"}, false, true}, {{"orvane"}, true, true},
      {{"orvane", "--autostart=1"}, true, true}, {{"orvane", "--Autostart"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back() + (c.start_minimized ? " minimized" : ""));
    // One shell serves all the rows, so the events of the row before would otherwise be counted
    // again.
    shell.events.clear();
    write_settings(c.start_minimized ? R"({"startMinimized":true})" : R"({"startMinimized":false})");
    auto running = setup(c.arguments);
    ASSERT_TRUE(running) << running.error();
    EXPECT_EQ(std::ranges::count(shell.events, "open main window"), c.window ? 1 : 0);
    // The tasks run to the last one whether or not the window was opened.
    EXPECT_EQ(shell.events.back(), "connect_on_launch");
  }
}

TEST_F(SetupApp, AWindowThatCannotBeBuiltEndsStartUpBeforeAnyTask) {
  shell.window_error = "окно «main» не описано в настройках приложения";
  auto running = setup({"orvane"});
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error(), "окно «main» не описано в настройках приложения");
  // No task name follows the window, so the failure came before the first start.
  EXPECT_EQ(shell.events, (std::vector<std::string>{"manage App", "build tray", "open main window"}));
}

TEST_F(SetupApp, ATrayThatCannotBeBuiltEndsStartUpBeforeTheWindow) {
  shell.tray_error = "не удалось загрузить значок для трея";
  auto running = setup({"orvane"});
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error(), "не удалось загрузить значок для трея");
  EXPECT_EQ(shell.events, (std::vector<std::string>{"manage App", "build tray"}));
}

TEST_F(SetupApp, WithoutAnApplicationDataFolderNothingStarts) {
  // The first nullopt stands where setup() passes the temporary folder. The check fails before the
  // shell is given an App.
  auto running = setup_app(SetupRequest{{"orvane"}, std::nullopt, std::nullopt}, shell,
                           [](std::shared_ptr<vpn_core::App>) { return std::vector<BackgroundTask>{}; });
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error(), "не удалось определить папку данных приложения");
  EXPECT_TRUE(shell.events.empty());
}

TEST_F(SetupApp, ADataFolderThatCannotBeMadeIsTheFileSystemError) {
  // A plain file takes the folder's name, so the directory cannot be created.
  orvane_test::write_text(temp / "ru.orvane.client", "a file where the folder belongs");
  auto running = setup({"orvane"});
  ASSERT_FALSE(running);
  EXPECT_TRUE(running.error().starts_with("ошибка файловой системы (")) << running.error();
  EXPECT_TRUE(shell.events.empty());
}

TEST_F(SetupApp, ABrokenSettingsFileStartsWithTheDefaults) {
  // The JSON breaks off inside a false, while the default is true, so a value salvaged from the
  // broken text would show up here.
  write_settings("{\"closeToTray\": fals");
  auto running = setup({"orvane"});
  ASSERT_TRUE(running) << running.error();
  EXPECT_TRUE(running->app->settings_lock.copy().close_to_tray);
}

TEST_F(SetupApp, TheFormerFolderIsCarriedOver) {
  orvane_test::write_text(temp / "ru.local.tessarine" / "data" / "device.json", R"({"hwid":"former-device"})");
  auto running = setup({"orvane"});
  ASSERT_TRUE(running) << running.error();
  // Read through the running App, which shows that the file was carried over before the device
  // data was loaded.
  EXPECT_EQ(running->app->device.hwid, "former-device");
}

TEST(BackgroundTasks, TheAutostartSyncRunsOnceOffTheCallingThread) {
  orvane_test::TempDir temp;
  auto app = vpn_core::build_app(temp / "client", std::nullopt, std::nullopt);
  ASSERT_TRUE(app);
  std::atomic<int> syncs = 0;
  std::atomic<bool> other_thread = false;
  const auto caller = std::this_thread::get_id();
  TaskContext context{*app, [](std::string_view, const vpn_core::OrderedJson&) {}};
  // Set before background_tasks() receives the context, so the sync task calls this counter. It
  // runs on another thread, hence the atomics.
  context.sync_autostart = [&](vpn_core::App& synced) {
    EXPECT_EQ(&synced, app->get());
    other_thread = std::this_thread::get_id() != caller;
    ++syncs;
  };
  // Declared after everything the sync refers to, so the handles go first even if the test is left
  // early.
  std::vector<TaskHandle> handles;
  for (BackgroundTask& task : background_tasks(context)) handles.push_back(task.start());
  // Dropping the handles stops every task and waits for the sync.
  handles.clear();
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(other_thread);
}

}  // namespace
}  // namespace orvane
