/*
 * Picks the autostart mechanism of this system at construction and turns the settings into one
 * request for it at each synchronisation. The default constructor passes the platform's functions
 * to the constructor that takes them as parameters, so the same sync code also runs with
 * substitutes. sync takes the mutex, copies the settings, asks the probes and calls the stored
 * function. The start-up helper turns a failure into a log warning, so start-up goes on.
 */
#include "desktop/autostart/autostart_sync.h"

#include <fmt/format.h>

#include <exception>

#include "core/base/log.h"
#include "desktop/autostart/desktop_entry.h"
#include "desktop/autostart/task_scheduler.h"
#include "platform/autostart.h"
#include "platform/system_info.h"

namespace orvane {
namespace {

ApplyAutostart this_systems_entry() {
  switch (platform::autostart_mechanism()) {
    case platform::AutostartMechanism::TaskScheduler:
      return [](const AutostartRequest& request) {
        // Adapts the three-parameter run_hidden_command to the two-parameter CommandRunner:
        // default arguments do not carry over into std::function, so the limit is filled in here
        // as kSystemCommandLimit.
        return apply_autostart(request, [](std::string_view program, const std::vector<std::string>& arguments) {
          return run_hidden_command(program, arguments);
        });
      };
    case platform::AutostartMechanism::XdgAutostartEntry:
      break;
  }
  return apply_desktop_entry_autostart;
}

}  // namespace

AutostartSynchroniser::AutostartSynchroniser()
    : AutostartSynchroniser(this_systems_entry(),
                            {.executable_path = platform::executable_path, .is_elevated = platform::is_elevated}) {}

AutostartSynchroniser::AutostartSynchroniser(ApplyAutostart apply, AutostartProbes probes)
    : apply_(std::move(apply)), probes_(std::move(probes)) {}

vpn_core::Result<void> AutostartSynchroniser::sync(vpn_core::App& app) {
  // Locked before the settings are copied: with the copy first, a call that waited here could
  // apply an older state after a newer one.
  std::lock_guard one_at_a_time(one_at_a_time_);
  const vpn_core::AppSettings settings = app.settings_lock.copy();
  auto executable = probes_.executable_path();
  if (!executable) {
    return std::unexpected(
        vpn_core::io_error("определение пути к приложению", vpn_core::IoError::from_error_code(executable.error())));
  }
  const AutostartRequest request{.executable = *std::move(executable),
                                 .autostart = settings.autostart,
                                 .run_as_admin = settings.run_as_admin,
                                 .elevated = probes_.is_elevated()};
  // The system calls run on library code that may throw (allocation, path conversion): such a synchronisation
  // was broken off, which is reported like any other failure instead of ending the worker.
  try {
    return apply_(request);
  } catch (const std::exception& broken_off) {
    return std::unexpected(
        vpn_core::errors::Platform{fmt::format("синхронизация автозапуска прервана: {}", broken_off.what())});
  }
}

void sync_autostart_at_start(AutostartSynchroniser& autostart, vpn_core::App& app) {
  if (auto synced = autostart.sync(app); !synced) {
    vpn_core::log::target("orvane_lib")
        ->warn("автозапуск не синхронизирован с настройками err={}", synced.error().message());
  }
}

}  // namespace orvane
