#include "desktop/startup/disconnect_on_exit.h"

#include <gtest/gtest.h>

#include "core/app/auto_connect.h"
#include "tests/support/lib/stand_in_app.h"

namespace orvane {
namespace {

using namespace vpn_core;

// An App whose stand-in cores connect to a loopback listener, as a user's connection would.
class DisconnectOnExit : public ::testing::Test, public orvane_test::StandInApp {
 protected:
  // The mode and the profile go into the App first, because the connect call is given only the
  // profile's id. Each lock lasts for its own statement, so neither is held while connecting.
  Status connect(ConnectionMode mode) {
    app->settings_lock.lock()->mode = mode;
    Profile profile = server("Сервер", listener.port());
    app->store_lock.lock()->data().profiles.edit().push_back(profile);
    auto status = connect_with_auto_select(*app, profile.id, ConnectSystem{system_resolver(), [] { return true; }});
    EXPECT_TRUE(status) << status.error().message();
    return status ? *status : Status{};
  }

  // Skips an empty core slot and a process that cannot be identified, so callers must check the
  // count.
  std::vector<orvane_test::ProcessIdentity> core_processes() {
    auto state = app->manager->lock_state();
    std::vector<orvane_test::ProcessIdentity> processes;
    for (std::optional<vpn_core::CoreProcess>* core : {&state->xray, &state->singbox}) {
      if (!*core) continue;
      if (auto process = orvane_test::identify_process((*core)->child().pid())) processes.push_back(*process);
    }
    return processes;
  }

  // Stays open for the whole test, since connect() points the server at its port.
  orvane_test::OpenPort listener;
};

TEST_F(DisconnectOnExit, StopsBothCoresAndSaysSo) {
  connect(ConnectionMode::Tun);
  const auto processes = core_processes();
  // An empty list would let the loop below pass without checking a single process.
  ASSERT_EQ(processes.size(), 2u);
  disconnect_on_exit(*app);
  for (const auto& process : processes) EXPECT_FALSE(orvane_test::process_alive(process)) << process.pid;
  EXPECT_EQ(app->manager->current_status().state.kind, ConnectionState::Kind::Disconnected);
  const auto lines = app_log_lines();
  EXPECT_NE(std::ranges::find(lines, "соединение разорвано"), lines.end());
}

TEST_F(DisconnectOnExit, WhileDisconnectedItEndsAtOnceWithoutALine) {
  disconnect_on_exit(*app);
  EXPECT_EQ(app->manager->current_status().state.kind, ConnectionState::Kind::Disconnected);
  const auto lines = app_log_lines();
  EXPECT_EQ(std::ranges::find(lines, "соединение разорвано"), lines.end());
}

}  // namespace
}  // namespace orvane
