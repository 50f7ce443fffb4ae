#include "desktop/tray/status_publisher.h"

#include <gtest/gtest.h>

#include "tests/support/lib/tray_fixture.h"

namespace orvane {
namespace {

using vpn_core::ConnectionState;

class StatusPublishing : public orvane_test::TrayAppFixture {
 protected:
  void send(ConnectionState state, std::optional<std::string> profile_name = std::nullopt) {
    auto guard = app->manager->lock_state();
    guard->state = std::move(state);
    if (profile_name) {
      vpn_core::Profile profile;
      profile.id = vpn_core::Uuid::random_v4();
      profile.name = *profile_name;
      guard->profile = profile;
    } else {
      guard->profile.reset();
    }
    guard.send_status();
  }

  std::vector<std::string> published_states() const {
    std::vector<std::string> states;
    for (const auto& event : recorded.events(vpn_core::kStatusEvent)) states.push_back(event.payload.dump());
    return states;
  }

  static std::string status_text(const vpn_core::Status& status) {
    return vpn_core::Json(*vpn_core::parse_json(vpn_core::serialize_status(status))).dump();
  }
};

TEST_F(StatusPublishing, PublishesTheCurrentStatusAtOnce) {
  set_auto_select(false);
  const auto task = start_status_publishing(app, recorded.shell());
  ASSERT_TRUE(recorded.wait_for_events(vpn_core::kStatusEvent, 1));
  EXPECT_EQ(published_states(), std::vector{status_text(app->manager->current_status())});
  EXPECT_EQ(recorded.views(), std::vector{tray_view(vpn_core::Status{}, LibraryChoice{})});
}

TEST_F(StatusPublishing, ChangesSeenTogetherArriveAsTheNewestOne) {
  add_server("Амстердам");
  recorded.hold_tray();
  const auto task = start_status_publishing(app, recorded.shell());
  // The first pass is now inside the tray change; three changes come while it is busy.
  ASSERT_TRUE(recorded.wait_tray_entered(1));
  send(ConnectionState::connecting());
  send(ConnectionState::connected(), "Франкфурт");
  const vpn_core::Status last = [&] {
    send(ConnectionState::failed("ядро завершилось"), "Франкфурт");
    return app->manager->current_status();
  }();
  recorded.release_tray();
  ASSERT_TRUE(recorded.wait_for_events(vpn_core::kStatusEvent, 2));
  // One more change proves that nothing else was queued behind the newest value.
  send(ConnectionState::disconnected());
  ASSERT_TRUE(recorded.wait_for_events(vpn_core::kStatusEvent, 3));

  const std::vector<std::string> states = published_states();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[1], status_text(last));
  const auto views = recorded.views();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[1].tooltip, "Orvane — ошибка подключения\nФранкфурт");
  EXPECT_EQ(views[1].server_text, "Франкфурт");
  // Back to disconnected: the server line comes from the store again.
  EXPECT_EQ(views[2].tooltip, "Orvane — не подключено\nАмстердам");
  EXPECT_TRUE(views[2].toggle_enabled);
}

TEST_F(StatusPublishing, EndsWhenAskedToStop) {
  auto task = start_status_publishing(app, recorded.shell());
  ASSERT_TRUE(recorded.wait_for_events(vpn_core::kStatusEvent, 1));
  task.reset();  // joins: the thread saw the stop request while it waited for a change
  SUCCEED();
}

}  // namespace
}  // namespace orvane
