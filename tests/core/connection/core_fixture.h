#pragma once
// A data directory with the stand-in installed as both cores, documents with free loopback ports, and a log
// channel with a subscriber, for the tests of core processes, stopping and the manager.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/connection/core_process.h"
#include "core/connection/user_log.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"

namespace orvane_test {

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture();

  // An Xray document with a SOCKS and an HTTP inbound on free ports (socks_port, http_port).
  std::filesystem::path write_xray_document();
  // A sing-box document with only a TUN inbound: it opens nothing.
  std::filesystem::path write_singbox_document();

  vpn_core::Result<vpn_core::CoreProcess> start_xray(const vpn_core::LogChannel& log);
  vpn_core::Result<vpn_core::CoreProcess> start_singbox(const vpn_core::LogChannel& log);
  // Started and ready on its SOCKS port; fails the test otherwise.
  vpn_core::CoreProcess ready_xray(const vpn_core::LogChannel& log);

  // Waits for the stand-in's "started" line, printed once its signal handling is in place.
  static bool wait_started(vpn_core::LogReceiver& receiver, const std::string& name);

  // Receives lines until one satisfies the predicate (included) or the limit passes.
  static std::vector<vpn_core::LogLine> receive_until(vpn_core::LogReceiver& receiver,
                                                      const std::function<bool(const vpn_core::LogLine&)>& done,
                                                      std::chrono::milliseconds limit = kEventLimit);

  TempDir dir;
  std::filesystem::path xray_exe;
  std::filesystem::path singbox_exe;
  // Every document gets ports of its own; a core of an earlier one may still hold its ports.
  std::vector<ReservedPort> reserved_ports;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  vpn_core::LogChannel log = vpn_core::make_log_channel();
  vpn_core::LogReceiver log_receiver = log.subscribe();
};

}  // namespace orvane_test
