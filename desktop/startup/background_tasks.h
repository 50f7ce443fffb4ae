#pragma once
// The eight tasks that keep the program alive between user actions, started once by start-up in this order:
// autostart sync, log forwarding, status publishing, crash watch, traffic statistics, subscription refresh,
// update check, connect on launch.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/app/app.h"
#include "core/app/events.h"
#include "core/base/clock.h"
#include "core/base/gate.h"
#include "desktop/page/bridge/event_backlog.h"
#include "desktop/tray/tray_shell.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_state.h"

namespace orvane {

// A running task. It lives as long as the handle: dropping the handle stops the task and waits for a pass
// under way, so the shell drops every handle before it lets go of the App. Tasks that run once and are done
// (or are not there) give an empty handle.
using TaskHandle = std::shared_ptr<void>;

struct BackgroundTask {
  std::string_view name;
  std::function<TaskHandle()> start;
};

struct TaskContext {
  std::shared_ptr<vpn_core::App> app;
  // Events for the page ("vpn://..."); safe to call from any thread.
  vpn_core::EventSink emit_event;
  // The events on their way to the page through emit_event; the log forwarder waits for room there. Without one
  // it never waits.
  std::shared_ptr<const EventBacklog> event_backlog;
  // The tray and the window as the status task and connect on launch reach them; its emit is emit_event.
  TrayShell tray;
  // The shell's busy gate (desktop/busy_gate.h); connect on launch waits for it. Without one connect on launch
  // does not run.
  std::shared_ptr<vpn_core::Gate> busy_gate;
  // Brings the Task Scheduler entry in line with the settings; runs once, off the main thread.
  std::function<void(vpn_core::App&)> sync_autostart = [](vpn_core::App&) {};
  vpn_core::Clock* clock = &vpn_core::steady_clock();
  // The self-update state of the run; without it the update check does not run.
  std::shared_ptr<UpdateState> update;
  // The updater of the background check; empty: the build's own settings over the App's data folder
  // (updater_or_built_in).
  MakeUpdater make_updater;
};

// The eight tasks in start order.
std::vector<BackgroundTask> background_tasks(TaskContext context);

}  // namespace orvane
