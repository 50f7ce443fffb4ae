/*
 * Drives toggle_from_tray against the app, the busy gate and the recording shell, then reads the
 * outcome from the manager's status, the notice events and the count of windows shown. A toggle
 * that works leaves no notice and no window, a held gate gives an info notice alone, and a failed
 * attempt gives an error notice and one window. The same call connects or disconnects by the state
 * it finds, so the order of calls within a test matters.
 */
#include "desktop/tray/tray_toggle.h"

#include <gtest/gtest.h>

#include "tests/support/lib/tray_fixture.h"

namespace orvane {
namespace {

using Kind = vpn_core::ConnectionState::Kind;

class TrayToggle : public orvane_test::TrayAppFixture {};

TEST_F(TrayToggle, ConnectsTheSelectionThenDisconnects) {
  add_server("Амстердам");
  toggle_from_tray(*app, busy_gate, recorded.shell());
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Connected);
  EXPECT_EQ(app->manager->current_status().profile_name, "Амстердам");
  toggle_from_tray(*app, busy_gate, recorded.shell());
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Disconnected);
  EXPECT_TRUE(recorded.events(vpn_core::kNoticeEvent).empty());
  EXPECT_EQ(recorded.windows_shown(), 0);
  EXPECT_FALSE(busy_gate.is_held());
}

TEST_F(TrayToggle, WhileBusyOnlyTellsTheUser) {
  add_server("Амстердам");
  // Kept in a named variable so that the gate is still taken when the toggle runs.
  auto running = busy_gate.try_acquire();
  toggle_from_tray(*app, busy_gate, recorded.shell());
  const auto notices = recorded.events(vpn_core::kNoticeEvent);
  ASSERT_EQ(notices.size(), 1u);
  // Compares the raw text, so the order of the keys counts as well as their values.
  EXPECT_EQ(
      notices[0].text,
      R"({"tone":"info","title":"Операция выполняется","text":"Дождитесь завершения подключения или обновления приложения"})");
  EXPECT_EQ(recorded.windows_shown(), 0);
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Disconnected);
}

TEST_F(TrayToggle, AFailedAttemptTellsWhyAndBringsTheWindowUp) {
  toggle_from_tray(*app, busy_gate, recorded.shell());  // nothing to connect to
  const auto notices = recorded.events(vpn_core::kNoticeEvent);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].payload["tone"], "error");
  EXPECT_EQ(notices[0].payload["title"], "Не получилось");
  EXPECT_FALSE(notices[0].payload["text"].get<std::string>().empty());
  EXPECT_EQ(recorded.windows_shown(), 1);
  EXPECT_FALSE(busy_gate.is_held());
}

TEST_F(TrayToggle, ACoreThatDiesGivesItsMessage) {
  add_server("Амстердам");
  // Has to be set before the toggle: with a server present, the attempt would otherwise end in
  // Connected as in the first test.
  orvane_test::ScopedEnvironment dies("FAKE_CORE_FAIL_LINE", "Failed to start: stand-in told to fail");
  toggle_from_tray(*app, busy_gate, recorded.shell());
  const auto notices = recorded.events(vpn_core::kNoticeEvent);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].payload["text"], app->manager->current_status().state.message);
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Failed);
  EXPECT_EQ(recorded.windows_shown(), 1);
}

}  // namespace
}  // namespace orvane
