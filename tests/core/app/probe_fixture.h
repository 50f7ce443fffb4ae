#pragma once
// An App in a temporary data directory, with the stand-in installed as both cores, free local ports in the
// settings, and the internet check pointed at a closed loopback port; servers are loopback listeners reached
// through "::ffff:127.0.0.1", which, unlike 127.0.0.1, is no placeholder address.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "core/connection/user_log.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/tcp_ports.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane_test {

inline constexpr const char* kLoopbackServer = "::ffff:127.0.0.1";

class ProbeAppFixture : public ::testing::Test {
 protected:
  ProbeAppFixture();
  ~ProbeAppFixture() override;

  // A Trojan+TLS server at kLoopbackServer.
  static vpn_core::Profile server(std::string name, std::uint16_t port);
  static vpn_core::Profile hysteria_server(std::string name, std::uint16_t port);
  // Appends the profile to the store and saves; the selection is repaired as start-up would.
  vpn_core::Uuid add(const vpn_core::Profile& profile);
  void set_auto_select(bool on);
  void set_mode(vpn_core::ConnectionMode mode);

  // The "app" lines logged since the fixture was built.
  std::vector<std::string> app_log_lines();
  // profiles.json as written.
  vpn_core::Json stored_file() const;

  TempDir temp;
  ClosedPort closed_check_port;
  ReservedPort socks_port;
  ReservedPort http_port;
  ScopedEnvironment check_url;
  std::shared_ptr<vpn_core::App> app;
  vpn_core::LogReceiver log;
};

}  // namespace orvane_test
