/*
 * Drives connect_on_launch() with a fixture App, a recording shell and the busy gate that a user's
 * own connect holds too. A run that goes ahead writes its launch line before it connects, and a
 * failed one leaves an error notice and a shown window. The tests that need it to wait hold the
 * gate first and run it on a second thread.
 */
#include "desktop/startup/connect_on_launch.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/app/auto_connect.h"
#include "tests/support/lib/tray_fixture.h"

namespace orvane {
namespace {

using Kind = vpn_core::ConnectionState::Kind;

class ConnectOnLaunch : public orvane_test::TrayAppFixture {
 protected:
  // Every test starts with the setting on; the one about the switched-off case turns it off again.
  ConnectOnLaunch() { set_connect_on_launch(true); }

  // Zero lines means that the run ended before it tried to connect.
  std::size_t launch_lines() {
    const auto lines = app_log_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), std::string(kConnectOnLaunchLine)));
  }
};

TEST_F(ConnectOnLaunch, WithTheAutomaticChoice) {
  add_server("Амстердам");
  set_auto_select(true);
  connect_on_launch(*app, busy_gate, recorded.shell());
  const auto lines = app_log_lines();
  ASSERT_FALSE(lines.empty());
  // The launch line has to come first, ahead of what the automatic choice logs.
  EXPECT_EQ(lines.front(), kConnectOnLaunchLine);
  EXPECT_NE(
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("автовыбор"); }),
      lines.end());
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Connected);
  EXPECT_FALSE(busy_gate.is_held());
}

TEST_F(ConnectOnLaunch, WithASelection) {
  add_server("Амстердам");
  connect_on_launch(*app, busy_gate, recorded.shell());
  EXPECT_EQ(launch_lines(), 1u);
  EXPECT_EQ(app->manager->current_status().profile_name, "Амстердам");
  EXPECT_TRUE(recorded.events(vpn_core::kNoticeEvent).empty());
}

TEST_F(ConnectOnLaunch, WithNeitherNothingHappens) {
  connect_on_launch(*app, busy_gate, recorded.shell());
  EXPECT_EQ(launch_lines(), 0u);
  EXPECT_TRUE(recorded.events(vpn_core::kNoticeEvent).empty());
  EXPECT_EQ(recorded.windows_shown(), 0);
  EXPECT_FALSE(busy_gate.is_held());
}

TEST_F(ConnectOnLaunch, SwitchedOffNothingHappens) {
  add_server("Амстердам");
  set_connect_on_launch(false);
  connect_on_launch(*app, busy_gate, recorded.shell());
  EXPECT_EQ(launch_lines(), 0u);
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Disconnected);
  EXPECT_FALSE(busy_gate.is_held());
}

TEST_F(ConnectOnLaunch, WaitsForAConnectThatCameFirst) {
  add_server("Амстердам");
  // Taken before the task starts, so the task cannot get in first. The user's connection is then
  // made in full before the gate is let go, and the task finds it already up.
  auto users_connect = busy_gate.try_acquire();
  std::jthread task([&] { connect_on_launch(*app, busy_gate, recorded.shell()); });
  ASSERT_TRUE(vpn_core::connect_with_auto_select(*app, std::nullopt));
  users_connect.reset();
  task.join();
  const auto notices = recorded.events(vpn_core::kNoticeEvent);
  // The refused attempt reports itself once and leaves the user's connection standing.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(
      notices[0].text,
      R"({"tone":"error","title":"Автоподключение не удалось","text":"соединение уже установлено, сначала отключитесь"})");
  EXPECT_EQ(recorded.windows_shown(), 1);
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Connected);
}

TEST_F(ConnectOnLaunch, AStopWhileWaitingEndsIt) {
  add_server("Амстердам");
  // Held until the test ends, so the stop request is the task's only way out; without it join()
  // would never return.
  auto held = busy_gate.try_acquire();
  std::jthread task([&](std::stop_token stop) { connect_on_launch(*app, busy_gate, recorded.shell(), stop); });
  task.request_stop();
  task.join();
  EXPECT_EQ(launch_lines(), 0u);
}

}  // namespace
}  // namespace orvane
