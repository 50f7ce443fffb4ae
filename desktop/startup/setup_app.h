#pragma once
// Start-up once the shell's event loop is ready: the data directory, the shared App, the main window unless the
// program was started at logon to stay in the tray, and the background tasks.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "desktop/startup/background_tasks.h"

namespace orvane {

// What start-up asks of the shell, in the order it asks.
class StartupShell {
 public:
  virtual ~StartupShell() = default;
  // From here on window, exit and command handlers find the App.
  virtual void manage(std::shared_ptr<vpn_core::App> app) = 0;
  // The tray icon with its menu, as it stands before the first Status; the error is the shell's own text.
  virtual std::expected<void, std::string> build_tray() = 0;
  // Builds the main window from its entry and shows and focuses it; the error is the shell's own text.
  virtual std::expected<void, std::string> open_main_window() = 0;
};

struct SetupRequest {
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> app_data_dir;
  std::optional<std::filesystem::path> executable;
};

struct RunningApp {
  std::shared_ptr<vpn_core::App> app;
  // In start order; drop them (last first) before the App.
  std::vector<TaskHandle> tasks;
};

// The error is fatal: the caller ends the process with it.
std::expected<RunningApp, std::string> setup_app(
    const SetupRequest& request, StartupShell& shell,
    const std::function<std::vector<BackgroundTask>(std::shared_ptr<vpn_core::App>)>& make_tasks);

}  // namespace orvane
