#pragma once
// The command dispatcher: the one entry through which the page's calls reach the program. A call is a name and
// the JSON text of its arguments; it gets exactly one answer: the compact JSON text of the reply record (null for
// the commands without a result), or a JSON string holding the error text.
//
// Every command is one row of the table in dispatcher.cpp: its name, its argument reader, its body (one core/app
// operation) and where it runs. Main-thread bodies are short (a channel or snapshot read, a shell call) and answer
// before dispatch returns; every other body runs on the worker pool and answers when it ends. A body reads all
// its arguments before it takes any lock, so a refused argument changes nothing. The dispatcher never takes a
// lock of the App itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/app/app.h"
#include "core/app/auto_connect.h"
#include "core/app/events.h"
#include "core/app/settings_commands.h"
#include "core/base/worker_pool.h"
#include "desktop/busy_gate.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_state.h"
#include "desktop/update/updater.h"
#include "platform/elevation.h"
#include "platform/shell_launch.h"
#include "platform/system_info.h"

namespace orvane {

// One answer. `ok`: `payload_json` is the reply; otherwise it is the error text as a JSON string.
struct Answer {
  bool ok = false;
  std::string payload_json;
  bool operator==(const Answer&) const = default;
};

// Called exactly once per call, on the dispatching thread for main-thread commands, else on a worker.
using Reply = std::function<void(Answer answer)>;

// What the commands ask of the shell and the system; tests replace them.
struct ShellActions {
  // Ends the program through its normal exit path (after a successful elevated restart).
  std::function<void()> exit_app = [] {};
  std::function<std::expected<std::filesystem::path, std::error_code>()> own_executable = platform::executable_path;
  std::function<std::expected<void, platform::LaunchRefusal>(const platform::ElevatedLaunch&)> launch_elevated =
      platform::launch_elevated;
  std::function<std::expected<void, std::error_code>(const std::filesystem::path&)> open_folder = platform::open_folder;
  // Starts a verified update installer; install_app_update then ends the program with exit_app.
  InstallerLauncher installer;
};

// Everything a body may use besides its arguments.
struct CommandContext {
  std::shared_ptr<vpn_core::App> app;
  std::shared_ptr<UpdateState> update;
  // Kept apart from the update installation: connect tries it (the shell shares it with the tray).
  std::shared_ptr<BusyGate> busy_gate = std::make_shared<BusyGate>();
  // Events a body sends while it runs ("vpn://download" of install_core).
  vpn_core::EventSink emit;
  vpn_core::AutostartSync sync_autostart = [](vpn_core::App&) -> vpn_core::Result<void> { return {}; };
  vpn_core::ConnectSystem connect_system;
  // The REST API's base address for the core release listings; empty: the configured one
  // (configured_releases_url), read when the dispatcher is built.
  std::string releases_url;
  // The self-updater of check_app_update and install_app_update; empty: the build's own settings over the App's
  // data folder (updater_or_built_in).
  MakeUpdater make_updater;
  ShellActions shell;
};

enum class RunsOn { MainThread, Worker };

// The names of the table, in table order.
std::vector<std::string_view> command_names();

class Dispatcher {
 public:
  explicit Dispatcher(CommandContext context);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  // Waits for the bodies that are running; calls not started yet are dropped unanswered.
  ~Dispatcher();

  // Answers the call: an unknown name (matched exactly, case-sensitively) with "Command {name} not found".
  void dispatch(std::string_view name, std::string_view args_json, Reply reply);

  // Where the named command runs; nothing for an unknown name.
  static std::optional<RunsOn> runs_on(std::string_view name);

 private:
  CommandContext context_;
  vpn_core::WorkerPool pool_;
};

}  // namespace orvane
