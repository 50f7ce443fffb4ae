#include <gtest/gtest.h>

#include "core/app/app.h"
#include "core/base/uuid.h"
#include "core/storage/atomic_write.h"
#include "core/storage/data_dir.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

using orvane_test::read_text;
using orvane_test::write_text;

const char* kOneProfile = R"({
  "version": 2,
  "profiles": [
    {"id": "0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f", "name": "NL", "address": "nl.example.com", "port": 443,
     "protocol": {"kind": "trojan", "password": "p"}, "stream": {"security": "tls"}}
  ],
  "subscriptions": [],
  "selected": null,
  "auto_select": false
})";

TEST(BuildApp, FirstStartLaysOutAnEmptyDataDirectory) {
  orvane_test::TempDir temp;
  const auto data_dir = temp / "ru.orvane.client";
  auto app = build_app(data_dir, temp / "ru.local.tessarine", "orvane.exe");
  ASSERT_TRUE(app) << app.error().message();
  for (const char* folder : {"bin", "configs", "logs", "data"})
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / folder));
  const std::string hwid = (*app)->device.hwid;
  EXPECT_EQ(Uuid::parse(hwid)->to_string(), hwid);
  EXPECT_EQ(read_text(device_path(data_dir)), "{\n  \"hwid\": \"" + hwid + "\"\n}");
  EXPECT_EQ((*app)->device.os_name, "Windows");
  EXPECT_EQ((*app)->device.device_model, "PC");
  EXPECT_TRUE((*app)->store_lock.lock()->data().profiles.empty());
  EXPECT_EQ((*app)->settings_lock.copy(), default_settings());
  EXPECT_EQ((*app)->own_exe_names, std::vector<std::string>{"orvane.exe"});
  EXPECT_FALSE(std::filesystem::exists(settings_path(data_dir)));
  EXPECT_FALSE(std::filesystem::exists(profiles_path(data_dir)));
}

TEST(BuildApp, KeepsWhatIsThereAndWritesNothingBack) {
  orvane_test::TempDir temp;
  const auto data_dir = temp / "client";
  write_text(profiles_path(data_dir), kOneProfile);
  write_text(settings_path(data_dir), "{\"socksPort\": 2080}");
  write_text(device_path(data_dir), "{\"hwid\": \"AbC-123=xyz\"}");
  auto app = build_app(data_dir, std::nullopt, std::nullopt);
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_EQ((*app)->device.hwid, "AbC-123=xyz");
  EXPECT_EQ((*app)->settings_lock.copy().socks_port, 2080);
  auto store = (*app)->store_lock.lock();
  ASSERT_EQ(store->data().profiles.size(), 1u);
  EXPECT_EQ(store->data().selected->to_string(), "0b3c9f4e-7d2a-4c1b-9e8f-5a6b7c8d9e0f");  // repaired selection
  EXPECT_EQ(read_text(profiles_path(data_dir)), kOneProfile);
  EXPECT_EQ(read_text(settings_path(data_dir)), "{\"socksPort\": 2080}");
  EXPECT_TRUE((*app)->own_exe_names.empty());
}

// Writes cut short by a killed process leave temporary files beside their targets, with whatever the target was
// to hold (credentials included); start-up removes them in the folders the program writes, and nothing else.
TEST(BuildApp, RemovesTheTemporaryFilesOfInterruptedWrites) {
  orvane_test::TempDir temp;
  const auto data_dir = temp / "client";
  write_text(profiles_path(data_dir), kOneProfile);
  std::vector<std::filesystem::path> leftovers;
  for (const auto& target : {profiles_path(data_dir), settings_path(data_dir), data_dir / "configs" / "xray.json",
                             data_dir / "bin" / "xray.exe"}) {
    leftovers.push_back(temporary_path_for(target));
    write_text(leftovers.back(), kOneProfile);
  }
  const std::vector<std::filesystem::path> kept = {
      temporary_path_for(data_dir / "logs" / "core.log"),  // not a folder the program writes
      temporary_path_for(data_dir / "profiles.json"),      // nor is the data directory itself
      data_dir / "data" / "profiles.json.bak",
      data_dir / "data" / ".profiles.json.tmp",
  };
  for (const auto& path : kept) write_text(path, "kept");

  auto app = build_app(data_dir, std::nullopt, std::nullopt);
  ASSERT_TRUE(app) << app.error().message();
  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : kept) EXPECT_EQ(read_text(path), "kept") << path;
  EXPECT_EQ(read_text(profiles_path(data_dir)), kOneProfile);
  EXPECT_EQ((*app)->store_lock.lock()->data().profiles.size(), 1u);
}

TEST(BuildApp, ReplacesAnInvalidDeviceId) {
  orvane_test::TempDir temp;
  write_text(device_path(temp / "client"), "{\"hwid\": \"short\"}");
  auto app = build_app(temp / "client", std::nullopt, std::nullopt);
  ASSERT_TRUE(app);
  EXPECT_NE((*app)->device.hwid, "short");
  EXPECT_TRUE(Uuid::parse((*app)->device.hwid));
}

TEST(BuildApp, BrokenProfilesAreMovedAsideBesideTheEarlierCopyAndStartUpGoesOn) {
  orvane_test::TempDir temp;
  const auto data_dir = temp / "client";
  write_text(profiles_path(data_dir), "{");
  write_text(data_dir / "data" / "profiles.broken", "older");
  auto app = build_app(data_dir, std::nullopt, std::nullopt);
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_TRUE((*app)->store_lock.lock()->data().profiles.empty());
  EXPECT_FALSE(std::filesystem::exists(profiles_path(data_dir)));
  EXPECT_EQ(read_text(data_dir / "data" / "profiles.broken"), "older");
  EXPECT_EQ(read_text(data_dir / "data" / "profiles.broken.1"), "{");
}

TEST(BuildApp, WhateverHoldsTheFirstNameIsLeftAlone) {
  orvane_test::TempDir temp;
  const auto data_dir = temp / "client";
  write_text(profiles_path(data_dir), "{\"version\": 2, \"profiles\": [ truncated");
  write_text(data_dir / "data" / "profiles.broken" / "blocker", "x");  // a folder under the first name
  auto app = build_app(data_dir, std::nullopt, std::nullopt);
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_EQ(read_text(data_dir / "data" / "profiles.broken" / "blocker"), "x");
  EXPECT_EQ(read_text(data_dir / "data" / "profiles.broken.1"), "{\"version\": 2, \"profiles\": [ truncated");
  auto store = (*app)->store_lock.lock();
  ASSERT_TRUE(save_store(*store));
  EXPECT_TRUE(read_text(profiles_path(data_dir))->starts_with("{\n  \"version\": 2"));
}

TEST(BuildApp, ProfilesThatAreNotUtf8StopStartUp) {
  orvane_test::TempDir temp;
  const auto data_dir = temp / "client";
  write_text(profiles_path(data_dir), "{\"version\": 2, \"profiles\": [\"\xFF\"]}");
  auto app = build_app(data_dir, std::nullopt, std::nullopt);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message(), "ошибка файловой системы (чтение " + profiles_path(data_dir).string() +
                                       "): stream did not contain valid UTF-8");
}

TEST(BuildApp, MigratesTheFormerDirectoryOnce) {
  orvane_test::TempDir temp;
  write_text(temp / "ru.local.tessarine" / "data" / "profiles.json", kOneProfile);
  write_text(temp / "ru.local.tessarine" / "bin" / "xray.exe", "core");
  auto app = build_app(temp / "ru.orvane.client", temp / "ru.local.tessarine", std::nullopt);
  ASSERT_TRUE(app);
  EXPECT_EQ((*app)->store_lock.lock()->data().profiles.size(), 1u);
  EXPECT_EQ(read_text(temp / "ru.orvane.client" / "bin" / "xray.exe"), "core");
}

TEST(BuildApp, AFolderThatCannotBeMadeFailsStartUp) {
  orvane_test::TempDir temp;
  write_text(temp / "client", "a file");
  auto app = build_app(temp / "client", std::nullopt, std::nullopt);
  ASSERT_FALSE(app);
  EXPECT_TRUE(app.error().message().starts_with("ошибка файловой системы (создание каталога "))
      << app.error().message();
}

}  // namespace
}  // namespace vpn_core
