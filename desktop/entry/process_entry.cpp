/*
 * Decides at startup whether this process goes on or hands over to an elevated copy. process_entry
 * first waits for the process named on the command line, then loads the settings and asks
 * wants_relaunch; if the answer is yes, it launches what relaunch_request built. Each step that
 * cannot be completed falls back to Run, so the program still starts, only without the extra
 * rights.
 */
#include "desktop/entry/process_entry.h"

#include <string_view>

#include "core/base/core_error.h"
#include "core/base/log.h"
#include "core/storage/data_dir.h"
#include "core/storage/settings.h"
#include "desktop/entry/arguments.h"
#include "desktop/identity.h"
#include "platform/app_folders.h"
#include "platform/system_info.h"

namespace orvane {

EntrySystem platform_entry_system() {
  return EntrySystem{
      .wait_for_process_end = platform::wait_for_process_end,
      .app_data_dir = platform::user_app_data_dir,
      .is_elevated = platform::is_elevated,
      .executable = platform::current_executable,
      .current_directory = platform::current_directory,
      .launch_elevated = platform::launch_elevated,
  };
}

bool wants_relaunch(std::span<const std::string> arguments, bool run_as_admin, bool elevated) {
  // The flag check prevents an endless chain: a relaunched copy that still reports no elevation
  // carries the flag and does not launch another.
  return run_as_admin && !elevated && !has_flag(arguments, elevated_launch_flag);
}

std::optional<platform::ElevatedLaunch> relaunch_request(std::span<const std::string> arguments,
                                                         const std::optional<std::filesystem::path>& executable,
                                                         const std::optional<std::filesystem::path>& current_dir) {
  if (!executable) return std::nullopt;
  std::filesystem::path working_directory;
  if (current_dir) {
    working_directory = *current_dir;
  } else if (executable->has_parent_path() && executable->parent_path() != *executable) {
    working_directory = executable->parent_path();
  } else {
    return std::nullopt;
  }
  return platform::ElevatedLaunch{*executable, relaunch_parameters(arguments), std::move(working_directory)};
}

std::string launch_refusal_message(const platform::LaunchRefusal& refusal) {
  const vpn_core::CoreError error =
      refusal.declined_by_user
          ? vpn_core::CoreError(vpn_core::errors::Platform{"запрос прав администратора отклонён в окне UAC"})
          : vpn_core::CoreError(vpn_core::errors::Platform{
                "не удалось запустить Orvane с правами администратора (код " + std::to_string(refusal.code) + ")"});
  return error.message();
}

EntryOutcome process_entry(std::span<const std::string> arguments, const EntrySystem& system) {
  // The wait's result is not used: after at most 15 seconds startup continues, even if the other
  // process is still running.
  if (const auto pid = wait_pid_argument(arguments)) system.wait_for_process_end(*pid, previous_instance_wait);

  const auto app_data = system.app_data_dir();
  // Without a data folder the settings cannot be found, so no relaunch is attempted.
  if (!app_data) return EntryOutcome::Run;
  const bool run_as_admin = vpn_core::load_settings(vpn_core::settings_path(*app_data / app_identifier)).run_as_admin;
  if (!wants_relaunch(arguments, run_as_admin, system.is_elevated())) return EntryOutcome::Run;
  const auto request = relaunch_request(arguments, system.executable(), system.current_directory());
  if (!request) return EntryOutcome::Run;

  auto launched = system.launch_elevated(*request);
  // Only a successful launch ends this process; otherwise no copy would be left running.
  if (launched) return EntryOutcome::ExitAfterRelaunch;
  vpn_core::log::target("vpn_core::app")
      ->warn("права администратора не получены, Orvane работает без них err={}",
             launch_refusal_message(launched.error()));
  return EntryOutcome::Run;
}

}  // namespace orvane
