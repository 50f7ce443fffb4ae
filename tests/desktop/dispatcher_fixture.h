#pragma once
// A dispatcher over an App in a fresh data directory: the stand-in installed as both cores, free local ports,
// the internet check, the release listings and the update manifest pointed at closed loopback ports, and the
// shell's actions (the installer's launch among them) recorded instead of run. `call` sends one command and waits for
// its one answer.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "desktop/dispatcher.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/tcp_ports.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane_test {

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest();
  ~DispatcherTest() override;

  // Sends the call and waits (up to a minute) for its answer.
  orvane::Answer call(std::string_view name, std::string_view args_json = "{}");
  // The answer's text when it failed, or "ok: <payload>".
  std::string outcome(std::string_view name, std::string_view args_json = "{}");

  // A Trojan+TLS server on a loopback port (the ::ffff: form, which is no placeholder address).
  static vpn_core::Profile server(std::string name, std::uint16_t port = 443);
  // A provider's information row.
  static vpn_core::Profile information_row(std::string name);
  vpn_core::Uuid add(vpn_core::Profile profile);
  // A subscription with the given servers (stored after the profiles already there).
  vpn_core::Uuid add_subscription(std::string name, std::vector<vpn_core::Profile> servers);

  // Every file of the data directory with its content.
  std::map<std::string, std::string> data_files() const;
  std::vector<std::string> events();

  TempDir temp;
  ReservedPort socks_port;
  ReservedPort http_port;
  ClosedPort closed_check_port;
  ClosedPort closed_releases_port;
  ClosedPort closed_update_port;
  ScopedEnvironment check_url;
  ScopedEnvironment update_url;
  std::shared_ptr<vpn_core::App> app;
  std::shared_ptr<orvane::UpdateState> update = std::make_shared<orvane::UpdateState>("0.2.0");
  std::shared_ptr<orvane::BusyGate> busy_gate = std::make_shared<orvane::BusyGate>();
  vpn_core::AutostartSync autostart = [](vpn_core::App&) -> vpn_core::Result<void> { return {}; };
  // The updater of check_app_update and install_app_update; empty: the build's own, over ORVANE_UPDATE_URL.
  orvane::MakeUpdater make_updater;
  orvane::ShellActions shell;
  std::unique_ptr<orvane::Dispatcher> dispatcher;

 private:
  std::mutex events_mutex_;
  std::vector<std::string> events_;
};

}  // namespace orvane_test
