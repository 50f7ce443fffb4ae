#pragma once
// Keeps the system's autostart entry in line with the settings autostart and runAsAdmin: once at start and after
// every save of the settings.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#include "core/app/app.h"
#include "desktop/autostart/autostart_request.h"

namespace orvane {

// What a synchronisation asks about the running program.
struct AutostartProbes {
  std::function<std::expected<std::filesystem::path, std::error_code>()> executable_path;
  std::function<bool()> is_elevated;
};

class AutostartSynchroniser {
 public:
  // This system's entry (the Task Scheduler on Windows, an XDG autostart entry elsewhere) for this process.
  AutostartSynchroniser();
  AutostartSynchroniser(ApplyAutostart apply, AutostartProbes probes);

  // Copies the settings, finds the executable and whether it runs elevated, and applies them. Synchronisations
  // run one at a time, each from the settings in force when it begins, so the last one leaves the entry in line
  // with the newest settings. Blocks while the system programs run: call it from a worker, never the GUI thread.
  vpn_core::Result<void> sync(vpn_core::App& app);

 private:
  ApplyAutostart apply_;
  AutostartProbes probes_;
  std::mutex one_at_a_time_;  // held across the system programs; taken before the App's settings_lock
};

// The first background task of start-up: one synchronisation, whose failure is only logged.
void sync_autostart_at_start(AutostartSynchroniser& autostart, vpn_core::App& app);

}  // namespace orvane
