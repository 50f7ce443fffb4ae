#pragma once
// The first code of the process, before the shell exists: wait for the copy named by "--wait-pid=", then
// restart with administrator rights when the stored settings ask for them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/elevation.h"

namespace orvane {

inline constexpr std::chrono::milliseconds previous_instance_wait{15000};

// What the entry asks of the system; tests replace any of it.
struct EntrySystem {
  std::function<platform::ProcessWait(std::uint32_t pid, std::chrono::milliseconds limit)> wait_for_process_end;
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
  std::function<bool()> is_elevated;
  std::function<std::optional<std::filesystem::path>()> executable;
  std::function<std::optional<std::filesystem::path>()> current_directory;
  std::function<std::expected<void, platform::LaunchRefusal>(const platform::ElevatedLaunch&)> launch_elevated;
};

// The real system through the platform layer.
EntrySystem platform_entry_system();

// Whether to restart elevated: runAsAdmin on, not elevated, and not already the product of a relaunch.
bool wants_relaunch(std::span<const std::string> arguments, bool run_as_admin, bool elevated);

// The relaunch request, or nothing when the executable's path or a working directory (the current one, else the
// executable's folder) is unknown.
std::optional<platform::ElevatedLaunch> relaunch_request(std::span<const std::string> arguments,
                                                         const std::optional<std::filesystem::path>& executable,
                                                         const std::optional<std::filesystem::path>& current_dir);

// The user's reading of a refused relaunch.
std::string launch_refusal_message(const platform::LaunchRefusal& refusal);

enum class EntryOutcome {
  Run,                // go on to start the application in this process
  ExitAfterRelaunch,  // the elevated copy has been started: end this process with code 0
};

// Waits, reads the settings from the data folder, relaunches when asked. A refused relaunch is logged (WARN,
// target vpn_core::app) and the program goes on without the rights.
EntryOutcome process_entry(std::span<const std::string> arguments, const EntrySystem& system);

}  // namespace orvane
