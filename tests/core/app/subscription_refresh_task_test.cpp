#include "core/app/subscription_refresh_task.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/app/import_text.h"
#include "core/base/watch_channel.h"
#include "tests/core/app/subscription_fixture.h"
#include "tests/support/lib/eventually.h"

namespace vpn_core {
namespace {

using namespace std::chrono_literals;

struct SentEvent {
  std::string name;
  std::string payload;
};

class SubscriptionRefreshTask : public orvane_test::SubscriptionAppTest {
 protected:
  SubscriptionRefreshTask() {
    change_settings([](AppSettings& settings) { settings.provider_configs = false; });
  }

  Uuid subscribe(const std::string& path, const std::string& body) {
    panel.answer(path, {.body = body});
    EXPECT_TRUE(import_text(*app, panel.url(path)));
    return store().subscriptions.back().id;
  }

  // Makes the subscription look as if its last refresh was long ago.
  void age(const Uuid& id) {
    auto store = app->store_lock.lock();
    for (Subscription& subscription : store->data().subscriptions) {
      if (subscription.id == id) subscription.updated_at = 1;
    }
  }

  std::vector<SentEvent> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  EventSink sink = [this](std::string_view name, std::string_view payload) {
    std::lock_guard lock(events_mutex_);
    events_.push_back({std::string(name), std::string(payload)});
  };

 private:
  std::mutex events_mutex_;
  std::vector<SentEvent> events_;
};

TEST_F(SubscriptionRefreshTask, ATickRefreshesWhatIsDueAndSendsTheLibraryAfterASuccess) {
  const Uuid first = subscribe("/a", kVless);
  const Uuid second = subscribe("/b", kTrojan);
  const std::size_t imports = panel.targets().size();

  // Nothing is due right after the imports.
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink), 0u);
  EXPECT_EQ(panel.targets().size(), imports);
  EXPECT_TRUE(events().empty());

  age(second);
  panel.answer("/b", {.body = kTrojan + "\n" + kVless});
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink), 1u);
  EXPECT_EQ(panel.targets(), (std::vector<std::string>{"/a", "/b", "/b"}));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().name, "vpn://library");
  EXPECT_EQ(sent.front().payload, library_to_json(library_snapshot(*app->store_lock.lock())));
  EXPECT_EQ(store().profiles.size(), 3u);
  (void)first;
}

TEST_F(SubscriptionRefreshTask, ATickWhoseRefreshesAllFailSendsNothing) {
  const Uuid id = subscribe("/a", kVless);
  age(id);
  panel.answer("/a", {.status = 500});
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink), 0u);
  EXPECT_EQ(panel.targets().size(), 2u);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(store().subscriptions.front().last_error, "подписка: панель подписок временно недоступна (код 500)");

  // Within the back-off the failed subscription is left alone.
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink), 0u);
  EXPECT_EQ(panel.targets().size(), 2u);
}

TEST_F(SubscriptionRefreshTask, AutomaticUpdatesOffMeansNoRefresh) {
  const Uuid id = subscribe("/a", kVless);
  age(id);
  change_settings([](AppSettings& settings) { settings.auto_update_subscriptions = false; });
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink), 0u);
  EXPECT_EQ(panel.targets().size(), 1u);
  EXPECT_TRUE(events().empty());
}

TEST_F(SubscriptionRefreshTask, ProviderConfigsSwitchedOnMakesTheProbeDue) {
  subscribe("/a", kVless);
  change_settings([](AppSettings& settings) { settings.provider_configs = true; });
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink), 1u);
  EXPECT_EQ(panel.targets(), (std::vector<std::string>{"/a", "/a", "/a/json"}));
  EXPECT_TRUE(store().subscriptions.front().json_probed);
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink), 0u);  // owed no longer
}

TEST_F(SubscriptionRefreshTask, ATickWaitsForOtherSubscriptionWorkAndAStopEndsTheWait) {
  const Uuid id = subscribe("/a", kVless);
  age(id);
  auto permit = app->subscriptions_lock.try_acquire();
  ASSERT_TRUE(permit);
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  EXPECT_EQ(run_subscription_refresh_tick(*app, sink, stop.get_token()), 0u);
  stopper.join();
  EXPECT_EQ(panel.targets().size(), 1u);
}

TEST_F(SubscriptionRefreshTask, RunsFiveSecondsAfterStartThenEveryHalfHourSkippingMissedTicks) {
  const Uuid id = subscribe("/a", kVless);
  age(id);
  const std::size_t imports = panel.targets().size();
  ManualClock clock;
  const auto start = clock.now();
  auto task = start_subscription_refresh_task(app, clock, sink);

  ASSERT_TRUE(clock.wait_for_sleeps_begun(1, orvane_test::kEventLimit));
  EXPECT_EQ(clock.next_deadline(), start + 5s);
  clock.advance(4s);
  EXPECT_EQ(clock.next_deadline(), start + 5s);
  EXPECT_EQ(panel.targets().size(), imports);

  clock.advance(1s);  // the first tick
  ASSERT_TRUE(clock.wait_for_sleeps_begun(2, orvane_test::kEventLimit));
  EXPECT_EQ(clock.next_deadline(), start + 5s + 1800s);
  EXPECT_EQ(panel.targets().size(), imports + 1);
  EXPECT_EQ(events().size(), 1u);

  clock.advance(1800s);  // nothing due: no request, no event
  ASSERT_TRUE(clock.wait_for_sleeps_begun(3, orvane_test::kEventLimit));
  EXPECT_EQ(clock.next_deadline(), start + 5s + 3600s);
  EXPECT_EQ(panel.targets().size(), imports + 1);
  EXPECT_EQ(events().size(), 1u);

  // Three ticks missed at once (the computer slept) make one pass, not three.
  age(id);
  clock.advance(3 * 1800s + 10s);
  ASSERT_TRUE(clock.wait_for_sleeps_begun(4, orvane_test::kEventLimit));
  EXPECT_EQ(clock.next_deadline(), start + 5s + 4 * 1800s + 1800s);
  EXPECT_EQ(panel.targets().size(), imports + 2);
  EXPECT_EQ(events().size(), 2u);
  task.reset();
}

}  // namespace
}  // namespace vpn_core
