/*
 * Runs import_text from a pasted text to the stored profiles, with a local panel answering the
 * subscription downloads. A test sets the panel's answers, imports through imported() or
 * refused(), and compares what came of it: the returned ImportResult, the store in memory, the
 * saved file and the user's log lines. An address is downloaded and kept as a subscription, while
 * server links and JSON configurations go straight into the profile list. Reading the log lines
 * also empties them, so a test that looks at a second import drains them in between.
 */
#include "core/app/import_text.h"

#include <gtest/gtest.h>

#include <future>

#include "core/app/subscription_refresh.h"
#include "core/import/share_link.h"
#include "core/storage/data_dir.h"
#include "tests/core/app/subscription_fixture.h"
#include "tests/support/lib/eventually.h"

namespace vpn_core {
namespace {

using orvane_test::PanelAnswer;

// The base supplies the app, the panel and the readers of the store; added here are one wrapper
// for each outcome of import_text, so that a test states the outcome it expects by the name it
// calls.
class ImportText : public orvane_test::SubscriptionAppTest {
 protected:
  ImportText() {
    // With this setting off a subscription is asked at its own address alone and json_probed stays
    // false. The first test turns it on and then sees a second request, to the path with /json
    // added.
    change_settings([](AppSettings& settings) { settings.provider_configs = false; });
  }

  // A failure is recorded without stopping the test: the caller gets a default ImportResult,
  // because the result holds no value to read.
  ImportResult imported(const std::string& text) {
    auto result = import_text(*app, text);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : ImportResult{};
  }

  // An unexpected success comes back as the text "success", so the caller's comparison with the
  // message fails too and no missing error is read.
  std::string refused(const std::string& text) {
    auto result = import_text(*app, text);
    EXPECT_FALSE(result);
    return result ? "success" : result.error().message();
  }

  std::string redacted_panel() { return "http://127.0.0.1:" + std::to_string(panel.port()) + "/…"; }
};

std::vector<std::string> names(const ProfileList& profiles) {
  std::vector<std::string> result;
  for (const Profile& profile : profiles) result.push_back(profile.name);
  return result;
}

TEST_F(ImportText, ANewSubscriptionIsStoredWithItsServersAfterItsDownload) {
  change_settings([](AppSettings& settings) { settings.provider_configs = true; });
  // Three lines, two of them supported: the wireguard one is the skipped 1 below.
  panel.answer("/sub/Tok", {.headers = {{"profile-title", "Мой VPN"}, {"profile-update-interval", "6"}},
                            .body = kVless + "\n" + kTrojan + "\nwireguard://x@y:1\n"});
  // The encoded slash must survive. Both requests carry Key=A%2Fb as pasted, and the stored
  // address equals this text once the white space around it is gone.
  const std::string address = panel.url("/sub/Tok?Key=A%2Fb");

  const ImportResult result = imported("  " + address + "\n");
  EXPECT_EQ(panel.targets(), (std::vector<std::string>{"/sub/Tok?Key=A%2Fb", "/sub/Tok/json?Key=A%2Fb"}));
  EXPECT_EQ(result.added, 2u);
  EXPECT_EQ(result.duplicates, 0u);
  EXPECT_EQ(result.skipped, 1u);
  EXPECT_EQ(result.subscription_name, "Мой VPN");

  const StoreFile stored = store();
  ASSERT_EQ(stored.subscriptions.size(), 1u);
  const Subscription& subscription = stored.subscriptions.front();
  EXPECT_EQ(subscription.name, "Мой VPN");
  EXPECT_EQ(subscription.url, address);
  EXPECT_EQ(subscription.format, SubscriptionFormat::Links);
  EXPECT_TRUE(subscription.json_probed);
  EXPECT_EQ(subscription.update_interval_hours, 6u);
  EXPECT_TRUE(subscription.updated_at.has_value());
  // One successful download sets both times, so they are equal.
  EXPECT_EQ(subscription.updated_at, subscription.last_attempt_at);
  EXPECT_FALSE(subscription.last_error.has_value());
  EXPECT_EQ(names(stored.profiles), (std::vector<std::string>{"VLESS", "Trojan"}));
  for (const Profile& profile : stored.profiles) EXPECT_EQ(profile.subscription_id, subscription.id);
  EXPECT_EQ(stored.selected, stored.profiles.front().id);
  expect_stored(stored);
  EXPECT_EQ(result.library, library_snapshot(*app->store_lock.lock()));

  EXPECT_EQ(user_lines(),
            std::vector<std::string>{"добавлена подписка «Мой VPN» (" + redacted_panel() + "), серверов: 2"});
  EXPECT_EQ(import_result_to_json(result), R"({"added":2,"duplicates":0,"skipped":1,"subscriptionName":"Мой VPN",)"
                                           R"("library":)" +
                                               library_to_json(result.library) + "}");
}

TEST_F(ImportText, ASubscriptionWithoutTitleIsNamedAfterItsHost) {
  panel.answer("/s", {.body = kVless});
  const ImportResult result = imported(panel.url("/s"));
  EXPECT_EQ(result.subscription_name, "127.0.0.1");
  EXPECT_FALSE(store().subscriptions.front().json_probed);  // providerConfigs was off
}

TEST_F(ImportText, AFailedDownloadOfANewSubscriptionStoresNothing) {
  struct Case {
    PanelAnswer answer;
    std::string error;
  };
  // An HTTP error and an answer of comment lines alone end alike: no subscription, no file and no
  // line for the user. The rounds share one app, so each starts from the store that the round
  // before left empty.
  const std::vector<Case> cases = {
      {{.status = 404}, "подписка: подписка не найдена (код 404) — проверьте ссылку или обратитесь к провайдеру"},
      {{.status = 502}, "подписка: панель подписок временно недоступна (код 502)"},
      {{.body = "# nothing yet\n// see https://panel.example\n"},
       "подписка: в подписке нет ни одного поддерживаемого сервера"},
  };
  for (const Case& c : cases) {
    panel.answer("/sub", c.answer);
    EXPECT_EQ(refused(panel.url("/sub")), c.error);
    EXPECT_EQ(store(), StoreFile{});
    EXPECT_FALSE(saved_text().has_value());
    EXPECT_TRUE(user_lines().empty());
  }
}

TEST_F(ImportText, AnAddressAlreadyStoredRefreshesThatSubscription) {
  panel.answer("/sub", {.body = kVless});
  const std::string address = panel.url("/sub");
  ASSERT_EQ(imported(address).added, 1u);
  // Takes the line of the first import away, so that the check below sees the refresh alone.
  user_lines();

  panel.answer("/sub", {.headers = {{"profile-title", "Renamed"}}, .body = kVless + "\n" + kTrojan + "\nfoo://x\n"});
  const ImportResult again = imported(" " + address + " ");
  // A refresh counts the servers the subscription has afterwards, 2, and not just the new one. The
  // unsupported foo line is not counted as skipped here, unlike in a first import.
  EXPECT_EQ(again.added, 2u);
  EXPECT_EQ(again.skipped, 0u);
  EXPECT_EQ(again.duplicates, 0u);
  EXPECT_EQ(again.subscription_name, "Renamed");
  const StoreFile stored = store();
  EXPECT_EQ(stored.subscriptions.size(), 1u);
  EXPECT_EQ(names(stored.profiles), (std::vector<std::string>{"VLESS", "Trojan"}));
  EXPECT_EQ(user_lines(), std::vector<std::string>{"подписка «Renamed» обновлена, серверов: 2"});

  // The letter case of the address counts: another case is another subscription.
  const std::string other_case = "HTTP" + address.substr(4);
  ASSERT_EQ(imported(other_case).added, 2u);
  ASSERT_EQ(store().subscriptions.size(), 2u);
  EXPECT_EQ(store().subscriptions.back().url, other_case);
}

TEST_F(ImportText, AFailedRefreshOfAKnownAddressIsRecordedOnIt) {
  panel.answer("/sub", {.body = kVless});
  ASSERT_TRUE(import_text(*app, panel.url("/sub")));
  panel.answer("/sub", {.status = 401});
  EXPECT_EQ(refused(panel.url("/sub")),
            "подписка: панель отказала в доступе (код 401) — проверьте, что подписка активна");
  const StoreFile stored = store();
  ASSERT_EQ(stored.subscriptions.size(), 1u);
  EXPECT_EQ(stored.subscriptions.front().last_error,
            "подписка: панель отказала в доступе (код 401) — проверьте, что подписка активна");
  // The server of the first download outlives the failed refresh.
  EXPECT_EQ(stored.profiles.size(), 1u);
}

TEST_F(ImportText, DeepLinksOfOtherClientsCarryTheAddress) {
  panel.answer("/sub", {.body = kVless});
  const ImportResult result = imported("v2raytun://import/" + panel.url("/sub") + "#My");
  EXPECT_EQ(result.added, 1u);
  EXPECT_EQ(store().subscriptions.front().url, panel.url("/sub"));

  EXPECT_EQ(refused("hiddify://install"), "подписка: внутри ссылки «hiddify://…» не нашлось адреса подписки");
}

TEST_F(ImportText, PastedLinksJoinTheStoreAsHandAddedProfiles) {
  // Line ends of both kinds and an empty line separate the links and count as nothing.
  const ImportResult result = imported(kVless + "\r\n\n" + kTrojan + "\n" + kVless + "\n");
  EXPECT_EQ(result.added, 2u);
  EXPECT_EQ(result.duplicates, 1u);  // pasted twice in the same text
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_EQ(result.subscription_name, std::nullopt);
  const StoreFile stored = store();
  EXPECT_EQ(names(stored.profiles), (std::vector<std::string>{"VLESS", "Trojan"}));
  for (const Profile& profile : stored.profiles) EXPECT_FALSE(profile.subscription_id.has_value());
  EXPECT_EQ(stored.selected, stored.profiles.front().id);
  expect_stored(stored);
  EXPECT_EQ(user_lines(), std::vector<std::string>{"добавлено серверов: 2, уже были в списке: 1"});
  EXPECT_EQ(import_result_to_json(result), R"({"added":2,"duplicates":1,"skipped":0,"subscriptionName":null,)"
                                           R"("library":)" +
                                               library_to_json(result.library) + "}");
}

TEST_F(ImportText, LinksAlreadyHeldByHandAreNotAddedAgainAndNothingIsSaved) {
  ASSERT_EQ(imported(kVless).added, 1u);
  user_lines();
  // With the file gone, any write after this shows as the file being back.
  std::filesystem::remove(profiles_path(app->data_dir));
  const StoreFile before = store();

  const ImportResult again = imported("  " + kVless + "  ");
  EXPECT_EQ(again.added, 0u);
  EXPECT_EQ(again.duplicates, 1u);
  EXPECT_EQ(store(), before);
  EXPECT_FALSE(saved_text().has_value());  // nothing added, nothing written
  EXPECT_EQ(user_lines(), std::vector<std::string>{"добавлено серверов: 0, уже были в списке: 1"});

  const ImportResult mixed = imported(kVless + "\n" + kShadowsocks);
  EXPECT_EQ(mixed.added, 1u);
  EXPECT_EQ(mixed.duplicates, 1u);
  EXPECT_TRUE(saved_text().has_value());
}

// A pasted link is left out when the store holds it by hand or an earlier line of the same text has it; the
// others keep their order.
TEST_F(ImportText, DuplicatesOfTheStoreAndOfThePasteAreLeftOutInOrder) {
  ASSERT_EQ(imported(kVless).added, 1u);
  user_lines();
  // Six lines: Trojan and SS are new at their first place. VLESS is in the store already, so both
  // of its copies count, and so do the second Trojan and the second SS: 2 + 2 = 4 duplicates.
  const ImportResult result =
      imported(kTrojan + "\n" + kVless + "\n" + kShadowsocks + "\n" + kTrojan + "\n" + kVless + "\n" + kShadowsocks);
  EXPECT_EQ(result.added, 2u);
  EXPECT_EQ(result.duplicates, 4u);
  const StoreFile stored = store();
  EXPECT_EQ(names(stored.profiles), (std::vector<std::string>{"VLESS", "Trojan", "SS"}));
  expect_stored(stored);
  EXPECT_EQ(result.library.profiles, stored.profiles);
  EXPECT_EQ(user_lines(), std::vector<std::string>{"добавлено серверов: 2, уже были в списке: 4"});
}

TEST_F(ImportText, ALinkOfASubscriptionIsNoDuplicateOfAPastedOne) {
  panel.answer("/sub", {.body = kVless + "\n" + kTrojan});
  ASSERT_TRUE(import_text(*app, panel.url("/sub")));
  user_lines();
  // The same link is in the store under the subscription, yet only profiles added by hand are
  // compared, so a third profile is appended without a subscription id.
  const ImportResult result = imported(kTrojan);
  EXPECT_EQ(result.added, 1u);
  EXPECT_EQ(result.duplicates, 0u);
  const StoreFile stored = store();
  ASSERT_EQ(stored.profiles.size(), 3u);
  EXPECT_FALSE(stored.profiles.back().subscription_id.has_value());
  EXPECT_EQ(user_lines(), std::vector<std::string>{"добавлено серверов: 1"});
}

TEST_F(ImportText, JsonProfilesHaveNoLinkAndAreNeverDuplicates) {
  // A whole configuration is kept as the profile's template. It has no source link to compare, so
  // the same text is added again.
  const std::string document =
      R"({"remarks":"DoH","dns":{"servers":["https://dns.example/dns-query"]},"outbounds":[{"protocol":"trojan",)"
      R"("settings":{"servers":[{"address":"j.example","port":443,"password":"p"}]}}]})";
  EXPECT_EQ(imported(document).added, 1u);
  EXPECT_EQ(imported(document).added, 1u);
  const StoreFile stored = store();
  ASSERT_EQ(stored.profiles.size(), 2u);
  EXPECT_TRUE(stored.profiles.front().template_.has_value());
  EXPECT_FALSE(stored.profiles.front().source_link.has_value());
}

TEST_F(ImportText, TextWithoutServersIsRefused) {
  EXPECT_EQ(refused(" \n\xEF\xBB\xBF\xEF\xBB\xBF "), "подписка: вставьте ссылку на подписку или ключи серверов");
  // Several lines get a summary with the number skipped and the first reason; the single wireguard
  // link further down gets its reason alone.
  EXPECT_EQ(refused("wireguard://a@b:1\nsocks://c@d:2"),
            "не удалось разобрать ссылку на сервер: ни одна из ссылок не поддерживается (пропущено: 2; первая причина: "
            "протокол «wireguard» пока не поддерживается)");
  EXPECT_EQ(refused("# a comment\n// see https://panel.example\n"),
            "не удалось разобрать ссылку на сервер: в тексте не нашлось ни одной ссылки на сервер");
  EXPECT_EQ(refused("wireguard://a@b:1"), "протокол «wireguard» пока не поддерживается");
  EXPECT_EQ(store(), StoreFile{});
  EXPECT_FALSE(saved_text().has_value());
  EXPECT_TRUE(user_lines().empty());
}

TEST_F(ImportText, AFailedSaveLeavesTheStoreAsItWas) {
  // Into an empty store, the pasted servers become its whole list; a failed save takes them out again.
  break_saving();
  auto first = import_text(*app, kVless + "\n" + kTrojan);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().is<errors::Io>()) << first.error().message();
  // The import has to take back what it put into memory, or the store would disagree with the
  // file.
  EXPECT_EQ(store(), StoreFile{});
  restore_saving();

  ASSERT_EQ(imported(kVless).added, 1u);
  const StoreFile before = store();
  break_saving();
  auto result = import_text(*app, kTrojan);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<errors::Io>()) << result.error().message();
  EXPECT_EQ(store(), before);

  // The download succeeds here and the save fails; neither the subscription nor its server may
  // remain.
  panel.answer("/sub", {.body = kShadowsocks});
  auto subscription = import_text(*app, panel.url("/sub"));
  ASSERT_FALSE(subscription);
  EXPECT_TRUE(subscription.error().is<errors::Io>());
  EXPECT_EQ(store(), before);
}

TEST_F(ImportText, PastedLinksDoNotWaitForSubscriptionWork) {
  // Held by the test as if a refresh were running. Pasted links finish all the same, since they do
  // not wait for this lock.
  auto permit = app->subscriptions_lock.try_acquire();
  ASSERT_TRUE(permit);
  auto links = std::async(std::launch::async, [&] { return import_text(*app, kVless); });
  ASSERT_EQ(links.wait_for(orvane_test::kEventLimit), std::future_status::ready);
  EXPECT_TRUE(links.get());

  panel.answer("/sub", {.body = kTrojan});
  auto subscription = std::async(std::launch::async, [&] { return import_text(*app, panel.url("/sub")); });
  // Waits until the import queues at the lock. Looking at the panel earlier would prove nothing,
  // because the thread might not have got that far.
  ASSERT_TRUE(orvane_test::eventually([&] { return app->subscriptions_lock.waiting() == 1; }))
      << "the subscription import never reached the subscriptions lock";
  EXPECT_EQ(subscription.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The lock comes before the download, so no request has gone out yet.
  EXPECT_TRUE(panel.targets().empty());
  permit->release();
  ASSERT_EQ(subscription.wait_for(orvane_test::kEventLimit), std::future_status::ready);
  EXPECT_TRUE(subscription.get());
}

}  // namespace
}  // namespace vpn_core
