#pragma once
// A data directory with the stand-in installed as both cores, a shared Manager, core settings on free ports, a
// profile whose host the fixture's resolver answers, and a loopback server answering the internet check.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/connection/connect.h"
#include "core/connection/local_ports.h"
#include "core/connection/manager.h"
#include "core/connection/profile_checks.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"

namespace orvane_test {

class ConnectionFixture : public ::testing::Test {
 protected:
  ConnectionFixture();

  // A VLESS profile named "test" at "server.test":443.
  static vpn_core::Profile server_profile(const std::string& host = "server.test");

  vpn_core::Result<void> connect(const vpn_core::Profile& profile);
  vpn_core::Result<void> connect() { return connect(profile); }

  // Waits until the published Status satisfies the predicate; the last Status seen either way.
  vpn_core::Status wait_for_status(const std::function<bool(const vpn_core::Status&)>& predicate,
                                   std::chrono::milliseconds limit = kEventLimit);
  // Waits until the internet check has settled (Ok or Failed) or the connection it belongs to is no longer up,
  // so that a failed check shows its message at once.
  vpn_core::Status wait_for_check();

  // The "app" lines of the manager's log received so far (and within the limit, until one contains `until`).
  std::vector<vpn_core::LogLine> app_lines(const std::string& until = {},
                                           std::chrono::milliseconds limit = kEventLimit);
  static std::vector<std::string> texts(const std::vector<vpn_core::LogLine>& lines);

  // Whether a line of that source containing `part` arrives (a core's reader hands its lines on in its own time).
  bool core_said(const std::string& source, const std::string& part);

  std::uint32_t xray_pid();

  TempDir dir;
  // How the manager chooses the ports it picks itself; a test may hand out others.
  vpn_core::FreePortPicker pick_ports;
  std::shared_ptr<vpn_core::Manager> manager = std::make_shared<vpn_core::Manager>(
      dir.path(), vpn_core::FreePortPicker{[this] { return pick_ports.one(); }, [this] { return pick_ports.two(); }});
  vpn_core::LogReceiver log_receiver = manager->subscribe_log();
  ReservedPort socks_port;
  ReservedPort http_port;
  vpn_core::CoreSettings settings;
  vpn_core::Profile profile = server_profile();
  // Host -> answer of the fixture's resolver; an unknown host fails with "host not found".
  std::map<std::string, std::vector<std::string>> dns{{"server.test", {"203.0.113.10"}}};
  vpn_core::HostResolver resolver;
  // What the internet check reaches through the tunnel.
  std::atomic<int> check_status = 204;
  std::atomic<int> check_delay_ms = 0;
  // Checks the server has received, and those it has answered.
  std::atomic<int> check_requests = 0;
  std::atomic<int> check_answers = 0;
  LoopbackServer check_server;
  ScopedEnvironment check_url;
  std::vector<vpn_core::LogLine> received_;
};

}  // namespace orvane_test
