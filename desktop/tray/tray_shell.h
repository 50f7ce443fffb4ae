#pragma once
// What the tray's tasks reach of the shell. Every member may be called from any thread and never waits for the
// GUI thread: the shell queues the work there. (The shell joins its tasks on the GUI thread at exit, so a task
// that waited for that thread could never end.)

#include <functional>

#include "core/app/events.h"
#include "desktop/tray/tray_view.h"

namespace orvane {

struct TrayShell {
  // The page's events: the sink the command dispatcher sends through too.
  vpn_core::EventSink emit;
  // Puts the view on the tray icon and its menu.
  std::function<void(const TrayView&)> show_tray = [](const TrayView&) {};
  std::function<void()> show_main_window = [] {};
};

}  // namespace orvane
