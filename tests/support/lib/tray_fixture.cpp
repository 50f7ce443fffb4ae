/*
 * Records what the tray tasks send to their shell and lets a test wait for it. The callbacks
 * append to lists under one mutex and signal one condition variable, on which the waiting methods
 * sleep up to a limit; the getters return copies taken under the same mutex. A test can also hold
 * the tray callback to keep its caller blocked at a known point, and must release it for that
 * caller to go on.
 */
#include "tests/support/lib/tray_fixture.h"

#include <chrono>

#include "core/connection/stopping.h"
#include "tests/support/lib/eventually.h"

namespace orvane_test {

using namespace vpn_core;

// The callbacks capture this object, so it must outlive every copy of the returned shell.
orvane::TrayShell RecordingShell::shell() {
  orvane::TrayShell shell;
  shell.emit = [this](std::string_view name, std::string_view payload) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::string(payload), *parse_json(payload)});
    }
    changed_.notify_all();
  };
  shell.show_tray = [this](const orvane::TrayView& view) {
    std::unique_lock lock(mutex_);
    // The entry is counted and announced before the wait, so wait_tray_entered can return while
    // the caller is still held. The view is recorded only after the release.
    ++tray_entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    views_.push_back(view);
  };
  shell.show_main_window = [this] {
    std::lock_guard lock(mutex_);
    ++windows_;
  };
  return shell;
}

std::vector<SentEvent> RecordingShell::events(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<SentEvent> out;
  for (const SentEvent& event : events_) {
    if (event.name == name) out.push_back(event);
  }
  return out;
}

std::vector<orvane::TrayView> RecordingShell::views() const {
  std::lock_guard lock(mutex_);
  return views_;
}

int RecordingShell::windows_shown() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

// Counts matching events since the object was made, not since this call; returns false when the
// limit passes first.
bool RecordingShell::wait_for_events(std::string_view name, std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kEventLimit, [&] {
    std::size_t seen = 0;
    for (const SentEvent& event : events_) seen += event.name == name ? 1 : 0;
    return seen >= count;
  });
}

void RecordingShell::hold_tray() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void RecordingShell::release_tray() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

// The count is of all calls so far and does not drop when a caller leaves.
bool RecordingShell::wait_tray_entered(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kEventLimit, [&] { return tray_entered_ >= count; });
}

// The connection stops before the shell that records its events goes.
TrayAppFixture::~TrayAppFixture() { stop_connection(*app->manager); }

Uuid TrayAppFixture::add_server(std::string name) { return add(server(std::move(name), listener.port())); }

void TrayAppFixture::set_connect_on_launch(bool on) { app->settings_lock.lock()->connect_on_launch = on; }

}  // namespace orvane_test
