/*
 * Connects an App to a loopback listener through fake core programs, calls disconnect_on_exit, and
 * checks what remains: the processes, the reported status and the log lines. The fixture builds
 * the App in a temporary folder, puts the fake cores at the paths the App uses, and subscribes to
 * the log before a test connects. The second test makes the same call without a connection, to
 * show that it leaves no message.
 */
#include "desktop/exit/disconnect_on_exit.h"

#include <gtest/gtest.h>

#include "core/app/auto_connect.h"
#include "core/connection/core_files.h"
#include "core/connection/user_log.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/tcp_ports.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane {
namespace {

using namespace vpn_core;

// An App whose stand-in cores connect to a loopback listener, as a user's connection would.
class DisconnectOnExit : public ::testing::Test {
 protected:
  DisconnectOnExit()
      : check_url("ORVANE_CONNECTIVITY_CHECK_URL",
                  "http://127.0.0.1:" + std::to_string(closed_check_port.port()) + "/generate_204"),
        app(*build_app(temp / "client", std::nullopt, std::nullopt)),
        log(app->manager->subscribe_log()) {
    orvane_test::install_fake_core(xray_exe_path(app->data_dir));
    orvane_test::install_fake_core(singbox_exe_path(app->data_dir));
    auto settings = app->settings_lock.lock();
    settings->socks_port = socks_port.port();
    settings->http_port = http_port.port();
  }

  // The profile is stored before connecting because the connect call is given only its id. A
  // failed connect is recorded as a test failure and returns a default Status, so the test carries
  // on to its own checks.
  Status connect(ConnectionMode mode) {
    app->settings_lock.lock()->mode = mode;
    Profile profile;
    profile.id = Uuid::random_v4();
    profile.name = "Сервер";
    profile.address = "::ffff:127.0.0.1";
    profile.port = server.port();
    profile.protocol = Trojan{"secret"};
    profile.stream.security = Security::Tls;
    app->store_lock.lock()->data().profiles.edit().push_back(profile);
    auto status = connect_with_auto_select(*app, profile.id, ConnectSystem{system_resolver(), [] { return true; }});
    EXPECT_TRUE(status) << status.error().message();
    return status ? *status : Status{};
  }

  std::vector<std::uint32_t> core_pids() {
    auto state = app->manager->lock_state();
    std::vector<std::uint32_t> pids;
    if (state->xray) pids.push_back(state->xray->child().pid());
    if (state->singbox) pids.push_back(state->singbox->child().pid());
    return pids;
  }

  // Empties the receiver, so a second call would return only newer lines. Lagged means that some
  // lines were lost but more can follow, so reading goes on; another error, such as nothing
  // waiting, ends the loop.
  std::vector<std::string> app_lines() {
    std::vector<std::string> lines;
    for (;;) {
      auto line = log.try_recv();
      if (!line) {
        if (line.error().kind == RecvError::Kind::Lagged) continue;
        break;
      }
      if (line->source == "app") lines.push_back(line->text);
    }
    return lines;
  }

  // The order of these members matters, as they are built from top to bottom and destroyed in
  // reverse. closed_check_port must exist before check_url uses its number, the variable is set
  // before the App is built, and log comes from the App's manager.
  orvane_test::TempDir temp;
  orvane_test::ClosedPort closed_check_port;
  orvane_test::ReservedPort socks_port;
  orvane_test::ReservedPort http_port;
  orvane_test::ScopedEnvironment check_url;
  orvane_test::OpenPort server;
  std::shared_ptr<App> app;
  LogReceiver log;
};

TEST_F(DisconnectOnExit, StopsBothCoresAndSaysSo) {
  connect(ConnectionMode::Tun);
  // Read before disconnecting, because the ids come from the running cores held in the manager's
  // state. Tun mode is expected to have both.
  const auto pids = core_pids();
  ASSERT_EQ(pids.size(), 2u);
  disconnect_on_exit(*app);
  for (const std::uint32_t pid : pids) EXPECT_FALSE(orvane_test::process_alive(pid)) << pid;
  EXPECT_EQ(app->manager->current_status().state.kind, ConnectionState::Kind::Disconnected);
  const auto lines = app_lines();
  EXPECT_NE(std::ranges::find(lines, "соединение разорвано"), lines.end());
}

TEST_F(DisconnectOnExit, WhileDisconnectedItEndsAtOnceWithoutALine) {
  disconnect_on_exit(*app);
  EXPECT_EQ(app->manager->current_status().state.kind, ConnectionState::Kind::Disconnected);
  const auto lines = app_lines();
  EXPECT_EQ(std::ranges::find(lines, "соединение разорвано"), lines.end());
}

}  // namespace
}  // namespace orvane
