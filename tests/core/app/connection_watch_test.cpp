#include "core/app/connection_watch.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/lib/eventually.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

TEST(ConnectionWatchTest, SendsASampleEverySecondWhileConnected) {
  orvane_test::TempDir dir;
  auto app = build_app(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(app) << app.error().message();
  orvane_test::LoopbackServer metrics([](httplib::Server& server) {
    server.Get("/debug/vars", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"stats":{"outbound":{"proxy":{"uplink":5,"downlink":6}}}})", "application/json");
    });
  });
  {
    auto state = (*app)->manager->lock_state();
    state->state = ConnectionState::connected();
    state->metrics_port = metrics.port();
    state->stats_tags = {"proxy"};
  }

  std::mutex mutex;
  std::vector<std::string> events;
  ManualClock clock;
  ConnectionWatch watch(
      **app,
      [&](std::string_view name, std::string_view payload) {
        std::lock_guard lock(mutex);
        events.push_back(std::string(name) + " " + std::string(payload));
      },
      clock);

  ASSERT_TRUE(clock.wait_for_sleeps_begun(2, orvane_test::kEventLimit));
  EXPECT_TRUE(events.empty()) << "nothing before the first second";
  for (std::size_t tick = 1; tick <= 2; ++tick) {
    clock.advance(std::chrono::seconds(1));
    // Each pass ends with the next sleep of the statistics task; the crash watch sleeps on its 3 s grid meanwhile.
    ASSERT_TRUE(clock.wait_for_sleeps_begun(2 + tick, orvane_test::kEventLimit));
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], R"(vpn://traffic {"uploadSpeed":0,"downloadSpeed":0,"uploaded":5,"downloaded":6})");
  EXPECT_EQ(events[1], R"(vpn://traffic {"uploadSpeed":0,"downloadSpeed":0,"uploaded":5,"downloaded":6})");
}

}  // namespace
}  // namespace vpn_core
