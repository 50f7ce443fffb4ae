#include "core/app/subscription_refresh.h"

#include <gtest/gtest.h>

#include <future>

#include "core/app/import_text.h"
#include "core/storage/data_dir.h"
#include "tests/core/app/subscription_fixture.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/helper_failure.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/tcp_ports.h"

namespace vpn_core {
namespace {

using orvane_test::PanelAnswer;

const std::string kXrayDocument = R"({"remarks": "JSON", "outbounds": [{"protocol": "trojan", "settings": {"servers":
  [{"address": "j.example", "port": 443, "password": "p"}]}}]})";
const std::string k502 = "подписка: панель подписок временно недоступна (код 502)";

class SubscriptionRefresh : public orvane_test::SubscriptionAppTest {
 protected:
  SubscriptionRefresh() {
    change_settings([](AppSettings& settings) { settings.provider_configs = false; });
  }

  // Imports the panel's path as a subscription and answers its id.
  Uuid subscribe(const std::string& path, PanelAnswer answer) {
    panel.answer(path, std::move(answer));
    auto result = import_text(*app, panel.url(path));
    EXPECT_TRUE(result) << result.error().message();
    user_lines();
    return store().subscriptions.back().id;
  }

  Result<std::uint64_t> refresh(const Uuid& id) {
    auto permit = app->subscriptions_lock.acquire(orvane_test::kEventLimit);
    if (!permit) orvane_test::helper_failed("the subscriptions lock stayed held");
    return refresh_subscription(*app, id);
  }

  Subscription stored(const Uuid& id) {
    for (const Subscription& subscription : store().subscriptions) {
      if (subscription.id == id) return subscription;
    }
    ADD_FAILURE() << "no subscription " << id.to_string();
    return {};
  }
};

TEST_F(SubscriptionRefresh, SuccessAppliesMetadataFormatAndServersByTheMergeRules) {
  const Uuid id = subscribe("/sub", {.body = kVless + "\n" + kTrojan});
  StoreFile before = store();
  const Uuid trojan_id = before.profiles[1].id;
  ASSERT_TRUE(select_stored_profile(*app->store_lock.lock(), trojan_id));
  {
    auto store = app->store_lock.lock();
    store->data().subscriptions.front().last_error = "ошибка сети: сервер не ответил вовремя";
    store->data().subscriptions.front().updated_at = 1000;
    ASSERT_TRUE(save_store(*store));
  }

  panel.answer("/sub", {.headers = {{"profile-title", "Новое имя"},
                                    {"announce", "Привет"},
                                    {"support-url", "https://t.me/support"},
                                    {"subscription-userinfo", "upload=5; download=6; total=100"}},
                        .body = kShadowsocks + "\n" + kTrojan + "\n"});
  const std::uint64_t before_secs = unix_now_secs();
  auto count = refresh(id);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);

  const StoreFile after = store();
  const Subscription subscription = stored(id);
  EXPECT_EQ(subscription.name, "Новое имя");
  EXPECT_EQ(subscription.announce, "Привет");
  EXPECT_EQ(subscription.support_url, "https://t.me/support");
  ASSERT_TRUE(subscription.traffic);
  EXPECT_EQ(subscription.traffic->total, 100u);
  EXPECT_FALSE(subscription.last_error.has_value());
  ASSERT_TRUE(subscription.updated_at);
  EXPECT_GE(*subscription.updated_at, before_secs);
  EXPECT_EQ(subscription.updated_at, subscription.last_attempt_at);
  EXPECT_EQ(subscription.format, SubscriptionFormat::Links);
  ASSERT_EQ(after.profiles.size(), 2u);
  EXPECT_EQ(after.profiles[0].name, "SS");
  EXPECT_EQ(after.profiles[1].id, trojan_id);  // the server that came back keeps its id and the selection
  EXPECT_EQ(after.selected, trojan_id);
  expect_stored(after);
  EXPECT_EQ(user_lines(), std::vector<std::string>{"подписка «Новое имя» обновлена, серверов: 2"});

  // Provider documents turn the format to xray-json.
  panel.answer("/sub", {.body = "[" + kXrayDocument + "]"});
  ASSERT_TRUE(refresh(id));
  EXPECT_EQ(stored(id).format, SubscriptionFormat::XrayJson);
  EXPECT_EQ(stored(id).name, "Новое имя");  // no title this time: the name stays
}

TEST_F(SubscriptionRefresh, TheJsonProbeFlagOnceSetStaysSet) {
  change_settings([](AppSettings& settings) { settings.provider_configs = true; });
  const Uuid id = subscribe("/sub", {.body = kVless});
  EXPECT_TRUE(stored(id).json_probed);
  change_settings([](AppSettings& settings) { settings.provider_configs = false; });
  ASSERT_TRUE(refresh(id));
  EXPECT_TRUE(stored(id).json_probed);
}

TEST_F(SubscriptionRefresh, AFailureIsRecordedOnTheSubscriptionAndSaved) {
  const Uuid id = subscribe("/sub", {.body = kVless + "\n" + kTrojan});
  const StoreFile before = store();
  const Subscription original = stored(id);

  panel.answer("/sub", {.status = 502});
  const std::uint64_t before_secs = unix_now_secs();
  auto count = refresh(id);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), k502);
  EXPECT_TRUE(count.error().is<errors::Subscription>());

  Subscription expected = original;
  expected.last_error = k502;
  const Subscription recorded = stored(id);
  ASSERT_TRUE(recorded.last_attempt_at);
  EXPECT_GE(*recorded.last_attempt_at, before_secs);
  expected.last_attempt_at = recorded.last_attempt_at;
  EXPECT_EQ(recorded, expected);  // updatedAt and everything else stay

  StoreFile expected_store = before;
  expected_store.subscriptions.front() = expected;
  expect_stored(expected_store);
  EXPECT_EQ(user_lines(), std::vector<std::string>{"подписка «127.0.0.1» не обновилась: " + k502});

  // A network failure carries its kind's prefix too.
  const orvane_test::ClosedPort closed_port;
  const std::uint16_t closed = closed_port.port();
  {
    auto store = app->store_lock.lock();
    store->data().subscriptions.front().url = "http://127.0.0.1:" + std::to_string(closed) + "/sub";
    ASSERT_TRUE(save_store(*store));
  }
  count = refresh(id);
  ASSERT_FALSE(count);
  ASSERT_TRUE(stored(id).last_error);
  EXPECT_TRUE(stored(id).last_error->starts_with("ошибка сети: не удалось установить соединение"))
      << *stored(id).last_error;
}

TEST_F(SubscriptionRefresh, AFailedRecordingIsOnlyLogged) {
  orvane_test::LogCapture log("vpn_core::app");
  const Uuid id = subscribe("/sub", {.body = kVless});
  const StoreFile before = store();
  break_saving();
  panel.answer("/sub", {.status = 429});
  auto count = refresh(id);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "подписка: слишком много запросов к панели — попробуйте через пару минут");
  EXPECT_EQ(store(), before);  // the failed save put the memory back
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages.front().starts_with("не удалось сохранить ошибку подписки save_err=ошибка файловой системы"))
      << messages.front();
  EXPECT_EQ(user_lines().size(), 1u);
}

TEST_F(SubscriptionRefresh, AFailedMergeSaveReturnsTheSaveError) {
  const Uuid id = subscribe("/sub", {.body = kVless});
  const StoreFile before = store();
  break_saving();
  panel.answer("/sub", {.body = kTrojan});
  auto count = refresh(id);
  ASSERT_FALSE(count);
  EXPECT_TRUE(count.error().is<errors::Io>());
  EXPECT_EQ(store(), before);
  EXPECT_TRUE(user_lines().empty());
}

TEST_F(SubscriptionRefresh, AnUnknownIdIsNotFound) {
  auto count = refresh(Uuid::random_v4());
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "подписка не найдена — возможно, она была удалена");
  EXPECT_TRUE(panel.targets().empty());
}

TEST_F(SubscriptionRefresh, UpdateAllCountsSuccessesAndFailures) {
  auto empty = update_all_subscriptions(*app);
  ASSERT_TRUE(empty);
  EXPECT_EQ(update_all_result_to_json(*empty),
            R"({"updated":0,"failed":0,"library":)" + library_to_json(library_snapshot(*app->store_lock.lock())) + "}");

  const Uuid good = subscribe("/good", {.body = kVless});
  const Uuid bad = subscribe("/bad", {.body = kTrojan});
  panel.answer("/bad", {.status = 403});
  auto result = update_all_subscriptions(*app);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->updated, 1u);
  EXPECT_EQ(result->failed, 1u);
  EXPECT_EQ(result->library, library_snapshot(*app->store_lock.lock()));
  EXPECT_FALSE(stored(good).last_error.has_value());
  EXPECT_TRUE(stored(bad).last_error.has_value());
  EXPECT_EQ(update_all_result_to_json(*result),
            R"({"updated":1,"failed":1,"library":)" + library_to_json(result->library) + "}");
}

TEST_F(SubscriptionRefresh, UpdateOneAnswersTheLibraryOrTheError) {
  const Uuid id = subscribe("/sub", {.body = kVless});
  panel.answer("/sub", {.body = kVless + "\n" + kTrojan});
  auto library = update_subscription(*app, id);
  ASSERT_TRUE(library) << library.error().message();
  EXPECT_EQ(library->profiles.size(), 2u);
  panel.answer("/sub", {.status = 404});
  auto failed = update_subscription(*app, id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "подписка: подписка не найдена (код 404) — проверьте ссылку или обратитесь к провайдеру");
  EXPECT_FALSE(app->subscriptions_lock.is_held());
}

TEST_F(SubscriptionRefresh, CommandsWaitForRunningSubscriptionWork) {
  const Uuid id = subscribe("/sub", {.body = kVless});
  auto permit = app->subscriptions_lock.try_acquire();
  ASSERT_TRUE(permit);
  const std::size_t requests = panel.targets().size();
  auto all = std::async(std::launch::async, [&] { return update_all_subscriptions(*app); });
  auto one = std::async(std::launch::async, [&] { return update_subscription(*app, id); });
  ASSERT_TRUE(orvane_test::eventually([&] { return app->subscriptions_lock.waiting() == 2; }))
      << "both commands should wait for the subscriptions lock";
  EXPECT_EQ(all.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(one.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(panel.targets().size(), requests);
  permit->release();
  ASSERT_EQ(all.wait_for(orvane_test::kEventLimit), std::future_status::ready);
  ASSERT_EQ(one.wait_for(orvane_test::kEventLimit), std::future_status::ready);
  EXPECT_TRUE(all.get());
  EXPECT_TRUE(one.get());
  EXPECT_EQ(panel.targets().size(), requests + 2);
}

}  // namespace
}  // namespace vpn_core
