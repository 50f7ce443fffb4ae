/*
 * Runs start-up in one fixed order: locate the data folder, build the App, hand it to the shell,
 * build the tray, perhaps open the window, start the tasks. The first step that fails returns its
 * error text, and no task has been started by then.
 */
#include "desktop/startup/setup_app.h"

#include "core/base/log.h"
#include "core/storage/read_file.h"
#include "desktop/entry/arguments.h"
#include "desktop/startup/data_location.h"

namespace orvane {

std::expected<RunningApp, std::string> setup_app(
    const SetupRequest& request, StartupShell& shell,
    const std::function<std::vector<BackgroundTask>(std::shared_ptr<vpn_core::App>)>& make_tasks) {
  const auto location = data_location(request.app_data_dir);
  if (!location) return std::unexpected(std::string("не удалось определить папку данных приложения"));
  vpn_core::log::target("orvane_lib")
      ->info("рабочий каталог приложения root={}", vpn_core::display_path(location->data_dir));

  auto app = vpn_core::build_app(location->data_dir, location->former_dir, own_executable_name(request.executable));
  if (!app) return std::unexpected(app.error().message());
  // Comes before the tray and the window, whose handlers look up the App.
  shell.manage(*app);
  if (auto tray = shell.build_tray(); !tray) return std::unexpected(tray.error());

  const bool autostart = has_flag(request.arguments, autostart_flag);
  const vpn_core::AppSettings settings = (*app)->settings_lock.copy();
  // The window stays closed only when both hold; a logon start without start_minimized still opens
  // it.
  if (!(autostart && settings.start_minimized)) {
    if (auto opened = shell.open_main_window(); !opened) return std::unexpected(opened.error());
  }

  RunningApp running{*app, {}};
  // Tasks start one by one, and empty handles are kept in the list too.
  for (BackgroundTask& task : make_tasks(*app)) running.tasks.push_back(task.start());
  return running;
}

}  // namespace orvane
