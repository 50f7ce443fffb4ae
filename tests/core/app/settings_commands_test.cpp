#include "core/app/settings_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/storage/data_dir.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

struct SettingsApp {
  orvane_test::TempDir temp;
  std::shared_ptr<App> app = *build_app(temp / "client", std::nullopt, std::nullopt);
  std::filesystem::path file = settings_path(temp / "client");
};

const AutostartSync kSyncOk = [](App&) -> Result<void> { return {}; };

TEST(SaveSettings, WritesPutsInForceAndAnswersTheRecord) {
  SettingsApp f;
  AppSettings settings = default_settings();
  settings.socks_port = 2080;
  int syncs = 0;
  const AutostartSync counting = [&](App& app) -> Result<void> {
    ++syncs;
    EXPECT_EQ(app.settings_lock.copy().socks_port, 2080);  // already in force when autostart is synchronised
    return {};
  };
  auto reply = save_settings(*f.app, settings, counting);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->settings, settings);
  EXPECT_TRUE(reply->autostart);
  EXPECT_EQ(orvane_test::read_text(f.file), settings_to_file_text(settings));
  EXPECT_EQ(current_settings(*f.app), settings);
  ASSERT_TRUE(save_settings(*f.app, settings, counting));  // an unchanged record is saved and synchronised again
  EXPECT_EQ(syncs, 2);
}

TEST(SaveSettings, ARefusedRecordChangesNothing) {
  SettingsApp f;
  AppSettings settings = default_settings();
  settings.socks_port = 0;
  settings.http_port = 0;
  bool synced = false;
  auto reply = save_settings(*f.app, settings, [&](App&) -> Result<void> {
    synced = true;
    return {};
  });
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "некорректные настройки: порт не может быть нулевым");
  EXPECT_FALSE(std::filesystem::exists(f.file));
  EXPECT_EQ(current_settings(*f.app), default_settings());
  EXPECT_FALSE(synced);
}

TEST(SaveSettings, AFailedWriteKeepsTheOldRecordInForce) {
  SettingsApp f;
  std::filesystem::create_directories(f.file);  // a folder where settings.json should be
  AppSettings settings = default_settings();
  settings.http_port = 3128;
  auto reply = save_settings(*f.app, settings, kSyncOk);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message().starts_with("ошибка файловой системы (замена ")) << reply.error().message();
  EXPECT_EQ(current_settings(*f.app), default_settings());
}

TEST(SaveSettings, AutostartFailureAfterASaveKeepsTheNewSettings) {
  SettingsApp f;
  AppSettings settings = default_settings();
  settings.autostart = !settings.autostart;
  auto reply = save_settings(*f.app, settings, [](App&) -> Result<void> {
    return std::unexpected(errors::Platform{"планировщик заданий недоступен"});
  });
  ASSERT_TRUE(reply) << "the save stands";
  ASSERT_FALSE(reply->autostart);
  EXPECT_EQ(reply->autostart.error().message(), "планировщик заданий недоступен");
  EXPECT_EQ(current_settings(*f.app), settings);
  EXPECT_EQ(orvane_test::read_text(f.file), settings_to_file_text(settings));
}

TEST(SaveSettings, OverlappingSavesLeaveFileAndRecordInForceAgreeing) {
  SettingsApp f;
  std::vector<std::jthread> savers;
  for (int saver = 0; saver < 4; ++saver) {
    savers.emplace_back([&f, saver] {
      for (int round = 0; round < 25; ++round) {
        AppSettings settings = default_settings();
        settings.socks_port = static_cast<std::uint16_t>(20000 + saver * 100 + round);
        ASSERT_TRUE(save_settings(*f.app, settings, kSyncOk));
      }
    });
  }
  savers.clear();
  EXPECT_EQ(orvane_test::read_text(f.file), settings_to_file_text(current_settings(*f.app)));
}

}  // namespace
}  // namespace vpn_core
