#include "tests/core/app/subscription_fixture.h"

#include "core/storage/data_dir.h"
#include "tests/support/lib/files.h"

namespace orvane_test {

SubscriptionAppTest::SubscriptionAppTest()
    : app(*vpn_core::build_app(temp / "client", std::nullopt, std::nullopt)), user_log(app->manager->subscribe_log()) {}

void SubscriptionAppTest::change_settings(const std::function<void(vpn_core::AppSettings&)>& change) {
  change(*app->settings_lock.lock());
}

vpn_core::StoreFile SubscriptionAppTest::store() { return app->store_lock.lock()->data(); }

std::optional<std::string> SubscriptionAppTest::saved_text() {
  return read_text(vpn_core::profiles_path(app->data_dir));
}

void SubscriptionAppTest::expect_stored(const vpn_core::StoreFile& expected) {
  EXPECT_EQ(store(), expected);
  const auto text = saved_text();
  ASSERT_TRUE(text.has_value());
  auto file = vpn_core::parse_store_file(*text);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file, expected);
}

void SubscriptionAppTest::break_saving() {
  const auto path = vpn_core::profiles_path(app->data_dir);
  std::filesystem::remove(path);
  write_text(path / "blocker", "x");
}

void SubscriptionAppTest::restore_saving() { std::filesystem::remove_all(vpn_core::profiles_path(app->data_dir)); }

std::vector<std::string> SubscriptionAppTest::user_lines() {
  std::vector<std::string> lines;
  while (auto line = user_log.try_recv()) lines.push_back(line->text);
  return lines;
}

}  // namespace orvane_test
