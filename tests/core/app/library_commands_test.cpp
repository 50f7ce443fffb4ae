/*
 * Calls the commands that change the library (selecting, automatic choice, removing a profile or a
 * subscription) on an app built in a temporary folder. The helpers put profiles and subscriptions
 * straight into the store under its lock and save them; the commands then answer a library
 * snapshot or an error. The tests look at which server is selected afterwards, when the file is
 * written, which lock a command waits for and what is left after a failed save.
 */
#include "core/app/library_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "core/app/subscription_refresh.h"
#include "core/storage/data_dir.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

Profile server(std::string name, std::string address = "vpn.example.com") {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = std::move(name);
  profile.address = std::move(address);
  profile.port = 443;
  profile.protocol = Trojan{"secret"};
  return profile;
}

class LibraryCommands : public ::testing::Test {
 protected:
  Uuid add(Profile profile, std::optional<Uuid> subscription = std::nullopt) {
    profile.subscription_id = subscription;
    auto store = app->store_lock.lock();
    store->data().profiles.edit().push_back(profile);
    // Run after each change of the list, so that a usable server becomes the selected one when
    // there is none; an information row does not.
    repair_selection(store->data());
    EXPECT_TRUE(save_store(*store));
    return profile.id;
  }
  Uuid add_subscription(std::string name) {
    Subscription subscription;
    subscription.id = Uuid::random_v4();
    subscription.name = std::move(name);
    subscription.url = "https://panel.example/sub";
    auto store = app->store_lock.lock();
    store->data().subscriptions.push_back(subscription);
    EXPECT_TRUE(save_store(*store));
    return subscription.id;
  }
  std::optional<std::string> saved() { return orvane_test::read_text(profiles_path(app->data_dir)); }

  orvane_test::TempDir temp;
  std::shared_ptr<App> app = *build_app(temp / "client", std::nullopt, std::nullopt);
};

TEST_F(LibraryCommands, SelectingTurnsTheAutomaticChoiceOffAndAnInformationRowIsRefused) {
  const Uuid first = add(server("Первый"));
  const Uuid second = add(server("Второй"));
  const Uuid row = add(server("Осталось 3 дня", "127.0.0.1"));
  // Turned on first, or the check that selecting turns it off would hold from the start.
  ASSERT_TRUE(select_auto(*app));
  const auto selected = select_profile(*app, second);
  ASSERT_TRUE(selected) << selected.error().message();
  EXPECT_EQ(selected->selected_id, second);
  EXPECT_FALSE(selected->auto_select);
  EXPECT_EQ(select_profile(*app, row).error().message(),
            "«Осталось 3 дня» — информационная запись подписки, а не сервер");
  EXPECT_EQ(select_profile(*app, Uuid::random_v4()).error().message(), "сервер не найден — возможно, он был удалён");
  EXPECT_EQ(get_library(*app).selected_id, second);
  static_cast<void>(first);
}

TEST_F(LibraryCommands, AutomaticChoiceNeedsAUsableProfileAndKeepsTheSelection) {
  add(server("Осталось 3 дня", "0.0.0.0"));
  EXPECT_EQ(select_auto(*app).error().message(), "сервер не выбран");
  EXPECT_FALSE(get_library(*app).auto_select);
  const Uuid usable = add(server("Сервер"));
  const auto automatic = select_auto(*app);
  ASSERT_TRUE(automatic);
  EXPECT_TRUE(automatic->auto_select);
  EXPECT_EQ(automatic->selected_id, usable);
}

TEST_F(LibraryCommands, RemovingTheSelectedProfileMovesTheSelectionAndAnUnknownIdStillSaves) {
  const Uuid first = add(server("Первый"));
  const Uuid second = add(server("Второй"));
  auto removed = remove_profile(*app, first);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->selected_id, second);
  // Removed so that the write shows: a removal that finds nothing still puts the file back.
  std::filesystem::remove(profiles_path(app->data_dir));
  auto unchanged = remove_profile(*app, Uuid::random_v4());
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->profiles.size(), 1u);
  EXPECT_TRUE(saved()) << "written again all the same";
  removed = remove_profile(*app, second);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->selected_id, std::nullopt);
  EXPECT_FALSE(removed->auto_select);
}

TEST_F(LibraryCommands, RemovingASubscriptionWaitsForSubscriptionWork) {
  const Uuid subscription = add_subscription("Провайдер");
  add(server("A"), subscription);
  auto permit = lock_subscriptions(*app);
  ASSERT_TRUE(permit);
  auto removal = std::async(std::launch::async, [&] { return remove_subscription(*app, subscription); });
  // The held permit keeps the removal from finishing, while reading the library does not need it
  // and goes on.
  EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(get_library(*app).profiles.size(), 1u) << "the library is still read meanwhile";
  permit->release();
  const auto library = removal.get();
  ASSERT_TRUE(library) << library.error().message();
  EXPECT_TRUE(library->profiles.empty());
  EXPECT_TRUE(library->subscriptions.empty());
}

TEST_F(LibraryCommands, AFailedSaveAnswersItsErrorAndLogsNothing) {
  LogReceiver log = app->manager->subscribe_log();
  const Uuid subscription = add_subscription("Провайдер");
  add(server("A"), subscription);
  const std::filesystem::path file = profiles_path(app->data_dir);
  std::filesystem::remove(file);
  // A folder with something in it takes the file's name, so the save cannot put its file there.
  std::filesystem::create_directories(file / "blocked");
  const auto removed = remove_subscription(*app, subscription);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().message().starts_with("ошибка файловой системы")) << removed.error().message();
  EXPECT_FALSE(log.try_recv());
  // The failed save must leave the subscription in memory as well.
  EXPECT_EQ(get_library(*app).subscriptions.size(), 1u);
}

}  // namespace
}  // namespace vpn_core
