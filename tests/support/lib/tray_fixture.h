#pragma once
// The stand-in App (tests/support/lib/stand_in_app.h) with a TrayShell that records what the tasks send, and a
// loopback listener for the profiles.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/gate.h"
#include "desktop/busy_gate.h"
#include "desktop/tray/tray_shell.h"
#include "tests/support/lib/stand_in_app.h"

namespace orvane_test {

struct SentEvent {
  std::string name;
  // As sent, and parsed.
  std::string text;
  vpn_core::Json payload;
};

// What the tasks hand the shell, kept in order; safe from any thread.
class RecordingShell {
 public:
  orvane::TrayShell shell();

  std::vector<SentEvent> events(std::string_view name) const;
  std::vector<orvane::TrayView> views() const;
  int windows_shown() const;
  // Waits (up to kEventLimit) until `count` events of that name have arrived.
  bool wait_for_events(std::string_view name, std::size_t count) const;

  // While held, show_tray blocks its caller; `tray_entered` tells that a caller is inside.
  void hold_tray();
  void release_tray();
  bool wait_tray_entered(std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SentEvent> events_;
  std::vector<orvane::TrayView> views_;
  std::size_t tray_entered_ = 0;
  int windows_ = 0;
  bool held_ = false;
};

class TrayAppFixture : public ::testing::Test, public StandInApp {
 protected:
  ~TrayAppFixture() override;

  // A Trojan+TLS profile at ::ffff:127.0.0.1 on the listener; appended, selection repaired, saved.
  vpn_core::Uuid add_server(std::string name);
  void set_connect_on_launch(bool on);

  OpenPort listener;
  orvane::BusyGate busy_gate;
  RecordingShell recorded;
};

}  // namespace orvane_test
