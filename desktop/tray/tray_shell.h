#pragma once
// What the tray's tasks reach of the shell. Every member may be called from any thread and never waits for the
// GUI thread: the shell queues the work there. (The shell joins its tasks on the GUI thread at exit, so a task
// that waited for that thread could never end.)

#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/connection/download_progress.h"
#include "desktop/tray/tray_view.h"

namespace orvane {

inline constexpr std::string_view kStatusEvent = "vpn://status";
inline constexpr std::string_view kLogEvent = "vpn://log";
inline constexpr std::string_view kNoticeEvent = "vpn://notice";

struct TrayShell {
  // Events for the page; a failed delivery is ignored.
  vpn_core::EventSink emit = [](std::string_view, const vpn_core::OrderedJson&) {};
  // Puts the view on the tray icon and its menu.
  std::function<void(const TrayView&)> show_tray = [](const TrayView&) {};
  std::function<void()> show_main_window = [] {};
};

// Hands the event to the sink; a sink that throws loses only this event.
void send_event(const vpn_core::EventSink& sink, std::string_view name, const vpn_core::OrderedJson& payload);

}  // namespace orvane
