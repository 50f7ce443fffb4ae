// Subscription addresses carry the user's token in their path and query, and share links carry passwords and user
// ids: none of it may reach a log line or an error text on the import and refresh paths.

#include <gtest/gtest.h>

#include <mutex>

#include "core/app/import_text.h"
#include "core/app/subscription_refresh.h"
#include "core/app/subscription_refresh_task.h"
#include "core/base/log.h"
#include "tests/core/app/subscription_fixture.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/tcp_ports.h"

namespace vpn_core {
namespace {

const std::vector<std::string> kSecrets = {
    "SECRET-TOKEN-1", "SECRET-QUERY-2", "SECRET-PASS-3",     "SECRET-PASS-4", "SECRET-PASS-5",
    "SECRET-USER-6",  "0000000000aa",   "SECRET-FRAGMENT-7", "c2VjcmV0LXNz",
};

class SubscriptionSecrets : public orvane_test::SubscriptionAppTest {
 protected:
  SubscriptionSecrets() { log::reload_directives(); }
  ~SubscriptionSecrets() override {
    environment_.reset();
    log::reload_directives();
  }

  // An address with secrets in its user info, path, query and fragment.
  std::string secret_address(const std::string& path, std::uint16_t port = 0) {
    return "http://SECRET-USER-6:SECRET-PASS-5@127.0.0.1:" + std::to_string(port ? port : panel.port()) + path +
           "?key=SECRET-QUERY-2#SECRET-FRAGMENT-7";
  }

  void note(const Result<ImportResult>& result) {
    if (!result) texts_.push_back(result.error().message());
  }

  void scan() {
    std::vector<std::string> everything = texts_;
    const auto records = records_.lines();
    ASSERT_FALSE(records.empty()) << "the diagnostic log was not captured";
    for (const std::string& text : records) everything.push_back(text);
    for (const std::string& line : user_lines()) everything.push_back(line);
    for (const Subscription& subscription : store().subscriptions) {
      if (subscription.last_error) everything.push_back(*subscription.last_error);
    }
    ASSERT_GT(everything.size(), 10u);  // the paths above did speak
    for (const std::string& text : everything) {
      for (const std::string& secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }

  std::unique_ptr<orvane_test::ScopedEnvironment> environment_ =
      std::make_unique<orvane_test::ScopedEnvironment>("ORVANE_LOG", "debug");
  orvane_test::LogCapture records_;  // every target
  std::vector<std::string> texts_;
};

TEST_F(SubscriptionSecrets, NoAddressPathQueryOrPasswordIsLoggedOrShown) {
  const std::string body =
      "vless://c2f3e4d5-0000-4000-8000-0000000000aa@v.example:443?security=tls#V\n"
      "trojan://SECRET-PASS-3@t.example:443#T\n"
      "ss://c2VjcmV0LXNz@bad.example#broken-ss\n"
      "wireguard://SECRET-PASS-4@w.example:1\n"
      "trojan://SECRET-PASS-4@t.example:99999#bad-port\n"
      "vless://SECRET-PASS-4@v.example:443?type=unknownnet#bad-transport\n"
      "http://127.0.0.1/sub/SECRET-TOKEN-1\n";
  const std::string path = "/sub/SECRET-TOKEN-1";
  panel.answer(path, {.headers = {{"profile-title", "Provider"}}, .body = body});

  // A new subscription, its JSON probe failing, and its refresh.
  note(import_text(*app, secret_address(path)));
  note(import_text(*app, secret_address(path)));
  const Uuid id = store().subscriptions.front().id;

  // Refusals recorded on the subscription and logged.
  for (const orvane_test::PanelAnswer& answer :
       {orvane_test::PanelAnswer{.status = 404}, orvane_test::PanelAnswer{.status = 502},
        orvane_test::PanelAnswer{.headers = {{"x-hwid-limit", "true"}}},
        orvane_test::PanelAnswer{.body = std::string(8 * 1024 * 1024 + 1, '#')},
        orvane_test::PanelAnswer{.body = "wireguard://SECRET-PASS-4@w.example:1"},
        orvane_test::PanelAnswer{.body = "{\"broken\": \"SECRET-PASS-4"}}) {
    panel.answer(path, answer);
    auto permit = app->subscriptions_lock.try_acquire();
    ASSERT_TRUE(permit);
    auto refreshed = refresh_subscription(*app, id);
    ASSERT_FALSE(refreshed);
    texts_.push_back(refreshed.error().message());
  }
  auto all = update_all_subscriptions(*app);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->failed, 1u);

  // An unreachable panel, directly and through a tunnel that went away.
  const orvane_test::ClosedPort closed_port;
  const std::uint16_t closed = closed_port.port();
  note(import_text(*app, secret_address(path, closed)));
  {
    auto state = app->manager->lock_state();
    state->state = ConnectionState::connected();
    state->http_port = closed;
    state.send_status();
  }
  panel.answer(path, {.body = body});
  note(import_text(*app, secret_address("/new" + path)));
  note(import_text(*app, secret_address(path)));

  // Deep links and pasted links.
  note(import_text(*app, "happ://add/" + secret_address("/other" + path)));
  note(import_text(*app, "happ://crypt4/SECRET-TOKEN-1"));
  note(import_text(*app, "sn://SECRET-TOKEN-1"));
  note(import_text(*app, "trojan://SECRET-PASS-3@t.example:99999#x"));
  note(import_text(*app, body));
  note(import_text(*app, "wireguard://SECRET-PASS-4@w.example:1\nsocks://SECRET-PASS-5@s.example:2"));

  // The background tick over a failing subscription.
  panel.answer(path, {.status = 500});
  {
    auto store = app->store_lock.lock();
    for (Subscription& subscription : store->data().subscriptions) subscription.last_error.reset();
  }
  run_subscription_refresh_tick(*app, {});

  scan();
}

}  // namespace
}  // namespace vpn_core
