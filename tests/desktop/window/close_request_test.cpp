/*
 * Checks how the desktop shell decides whether a close request hides or closes the window, which
 * window it knows, and which lock file and socket belong to a data folder. The close tests use an
 * App built in a temporary folder and change its setting under the same lock that
 * on_close_requested consults. The instance tests build on each other: instance_key turns a folder
 * into a short name, and instance_address falls back on that name when a socket path in the folder
 * would be too long.
 */
#include "desktop/window/close_request.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/window/instance_key.h"
#include "desktop/window/window_entry.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane {
namespace {

class CloseRequest : public ::testing::Test {
 protected:
  CloseRequest() : app(*vpn_core::build_app(temp / "client", std::nullopt, std::nullopt)) {}
  // Declared before app, so the folder exists when the App is built and outlives the fixture's
  // reference to it.
  orvane_test::TempDir temp;
  std::shared_ptr<vpn_core::App> app;
};

TEST_F(CloseRequest, FollowsCloseToTray) {
  EXPECT_EQ(on_close_requested(app.get()), CloseAction::Hide);  // the default
  // The lock lives only until the end of this statement. Kept longer, it would make the next call
  // answer Hide whatever the setting says.
  app->settings_lock.lock()->close_to_tray = false;
  EXPECT_EQ(on_close_requested(app.get()), CloseAction::Close);
  app->settings_lock.lock()->close_to_tray = true;
  EXPECT_EQ(on_close_requested(app.get()), CloseAction::Hide);
}

TEST_F(CloseRequest, HidesWithoutWaitingWhileTheSettingsAreHeld) {
  // With the setting off, a Hide below can only come from the settings being held.
  app->settings_lock.lock()->close_to_tray = false;
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    auto settings = app->settings_lock.lock();
    held.set_value();
    release.get_future().wait();
  });
  // Without this wait the request could run before the holder has taken the lock.
  held.get_future().wait();
  // The holder lets go only after the next line, so a call that waited for the lock would hang
  // here.
  EXPECT_EQ(on_close_requested(app.get()), CloseAction::Hide);
  release.set_value();
  holder.join();
  EXPECT_EQ(on_close_requested(app.get()), CloseAction::Close);
}

TEST_F(CloseRequest, BeforeStartUpHasAnAppTheWindowCloses) {
  EXPECT_EQ(on_close_requested(nullptr), CloseAction::Close);
}

TEST(WindowEntry, TheMainWindow) {
  const auto entry = find_window_entry("main");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->title, "Orvane");
  EXPECT_EQ(entry->url, "orvane://app/index.html");
  EXPECT_EQ(std::pair(entry->width, entry->height), std::pair(1120, 740));
  EXPECT_EQ(std::pair(entry->min_width, entry->min_height), std::pair(920, 600));
  EXPECT_EQ(entry->background_rgb, 0x0c1215u);
  // The lookup distinguishes upper and lower case.
  EXPECT_FALSE(find_window_entry("Main"));
  EXPECT_EQ(window_entries().size(), 1u);
}

TEST(InstanceKey, OnePerDataFolder) {
  EXPECT_EQ(instance_key("/home/a/.local/share/ru.orvane.client"),
            instance_key("/home/a/.local/share/ru.orvane.client"));
  EXPECT_NE(instance_key("/home/a/.local/share/ru.orvane.client"),
            instance_key("/home/b/.local/share/ru.orvane.client"));
  // A name the local socket and the lock file can both carry.
  const std::string key = instance_key("/tmp/x y/ü");
  EXPECT_TRUE(key.starts_with("orvane-"));
  // The set holds the prefix's letters and the hexadecimal digits, so the space, slashes and ü of
  // the folder cannot appear in the key.
  EXPECT_EQ(key.find_first_not_of("orvane-0123456789abcdef"), std::string::npos) << key;
  // Without a data folder the key is the bare name, with no hyphen or suffix.
  EXPECT_EQ(instance_key(std::nullopt), "orvane");
}

TEST(InstanceAddress, LockInTheDataFolderAndASocketEveryStartFinds) {
  // 8 + 100 + 17 = 125 bytes, beyond the limit of 107 even before the socket's file name is added.
  const std::filesystem::path deep = "/home/a/" + std::string(100, 'd') + "/ru.orvane.client";
  const std::string deep_key = instance_key(deep);
  struct Case {
    std::filesystem::path data_dir;
    platform::LocalSocketPlaces places;
    std::string socket;
  };
  const std::vector<Case> cases = {
      {"/home/a/.local/share/ru.orvane.client",
       {107, "/run/user/1000"},
       "/home/a/.local/share/ru.orvane.client/orvane.sock"},
      {"/home/a/.local/share/ru.orvane.client",
       {107, std::nullopt},
       "/home/a/.local/share/ru.orvane.client/orvane.sock"},
      // Too deep for a socket address: the runtime folder, else /tmp, never the temporary folder of the start.
      {deep, {107, "/run/user/1000"}, "/run/user/1000/" + deep_key + ".sock"},
      {deep, {107, "/run/user/" + std::string(100, 'r')}, "/tmp/" + deep_key + ".sock"},
      {deep, {107, std::nullopt}, "/tmp/" + deep_key + ".sock"},
      // A named pipe is named by the key alone.
      {"C:/Users/a/AppData/Roaming/ru.orvane.client",
       {std::nullopt, std::nullopt},
       instance_key("C:/Users/a/AppData/Roaming/ru.orvane.client")},
  };
  for (const auto& [data_dir, places, socket] : cases) {
    const InstanceAddress address = instance_address(data_dir, places);
    // The lock file stays in the data folder even where the socket has to move elsewhere.
    EXPECT_EQ(address.lock_file, data_dir / "orvane.lock") << data_dir;
    // As paths: on Windows the separator of its own joins these Linux folders.
    EXPECT_EQ(std::filesystem::path(address.socket_name), std::filesystem::path(socket)) << data_dir;
    if (places.path_limit) {
      EXPECT_LE(address.socket_name.size(), *places.path_limit);
    }
  }
  // The limit counts bytes: a path that just fits stays in the data folder, one byte more does not.
  const std::string tail = "/ru.orvane.client/orvane.sock";
  // The tail is 29 bytes, which leaves 77 for the filler: 1 + 77 + 29 = 107.
  const std::filesystem::path fits = "/" + std::string(107 - 1 - tail.size(), 'f') + "/ru.orvane.client";
  ASSERT_EQ((fits / "orvane.sock").string().size(), 107u);
  EXPECT_EQ(std::filesystem::path(instance_address(fits, {107, std::nullopt}).socket_name), fits / "orvane.sock");
  // relative_path() drops the leading slash, so "/f" in front adds exactly one byte and the socket
  // path becomes 108.
  const std::filesystem::path over = "/f" + fits.relative_path().string();
  EXPECT_EQ(std::filesystem::path(instance_address(over, {107, std::nullopt}).socket_name),
            std::filesystem::path("/tmp/" + instance_key(over) + ".sock"));
}

}  // namespace
}  // namespace orvane
