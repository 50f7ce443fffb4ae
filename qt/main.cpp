// The process entry: wait for an earlier copy, relaunch elevated when the settings ask for it, then run the
// application until its event loop ends. Every way out (the last window closed, a quit request, SIGTERM or
// SIGINT) leaves exec() and disconnects before the process ends.

#include <QApplication>
#include <QIcon>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "desktop/autostart/autostart_sync.h"
#include "desktop/entry/process_entry.h"
#include "desktop/identity.h"
#include "desktop/startup/data_location.h"
#include "desktop/startup/disconnect_on_exit.h"
#include "desktop/window/instance_key.h"
#include "platform/app_folders.h"
#include "platform/heap_tuning.h"
#include "platform/local_socket.h"
#include "platform/termination.h"
#include "qt/app_shell.h"
#include "qt/exit_request.h"
#include "qt/gui_stall_probe.h"
#include "qt/icons.h"
#include "qt/page_rendering.h"
#include "qt/page_scheme.h"
#include "qt/single_instance.h"
#include "qt/start_failure.h"
#include "qt/web_engine_arguments.h"

namespace orvane {
namespace {

int run(int argc, char** argv, const std::vector<std::string>& arguments) {
  register_page_scheme();
  SoftwarePageRendering rendering;
  WebEngineArguments engine_arguments(argc, argv);
  QApplication application(engine_arguments.argc(), engine_arguments.argv());
  rendering.application_created();
  QApplication::setApplicationName(QString::fromUtf8(product_name.data(), product_name.size()));
  QApplication::setApplicationVersion(QString::fromUtf8(app_version.data(), app_version.size()));
  QApplication::setWindowIcon(QIcon(QString::fromLatin1(idle_picture_path)));
  // The window's close decides for itself whether the program ends (request_exit); Qt's own last-window quit
  // would be dropped while the tray icon is shown anyway.
  QApplication::setQuitOnLastWindowClosed(false);
  start_gui_stall_probe_if_asked(&application);

  const auto app_data = platform::user_app_data_dir();
  const auto location = data_location(app_data);
  // Without a data folder there is nothing to guard: start-up ends with its error.
  std::optional<SingleInstance> instance;
  if (location) instance.emplace(instance_address(location->data_dir, platform::local_socket_places()));
  // Built only by the first instance: a later start never brings up the web engine. Requests of later starts
  // arrive through the event loop, which runs once the shell exists.
  std::optional<AppShell> shell;
  if (instance && !instance->claim([&shell] {
        if (shell) shell->show_main_window();
      })) {
    // A later start only brings the running instance forward; its own arguments ("--autostart") do nothing.
    if (instance->notify_first()) return 0;
    return report_start_failure("Orvane уже запущен, но не отвечает");
  }
  shell.emplace();
  platform::on_termination_request(request_exit);

  // Lives for the whole run: later saves of the settings synchronise through the same one.
  AutostartSynchroniser autostart;
  shell->use_autostart([&autostart](vpn_core::App& app) { return autostart.sync(app); });
  auto running = setup_app(SetupRequest{arguments, app_data, platform::current_executable()}, *shell,
                           [&shell, &autostart](std::shared_ptr<vpn_core::App> app) {
                             TaskContext context{std::move(app), shell->event_sink()};
                             context.update = shell->update_state();
                             context.tray = shell->tray_shell();
                             context.event_backlog = shell->event_backlog();
                             context.busy_gate = shell->busy_gate();
                             context.sync_autostart = [&autostart](vpn_core::App& synced) {
                               sync_autostart_at_start(autostart, synced);
                             };
                             return background_tasks(std::move(context));
                           });
  if (!running) return report_start_failure(running.error());
  const int code = QApplication::exec();
  // Downloads under way (the commands' and the background tasks') end now instead of holding the exit up.
  running->app->shutdown.request_stop();
  // Whatever could still start a connection ends first (the commands, the tray's toggles, connect on launch with
  // the other tasks), so that the disconnect is the last word.
  shell->stop_commands();
  while (!running->tasks.empty()) running->tasks.pop_back();
  disconnect_on_exit(*running->app);
  return code;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  platform::keep_large_blocks_in_heap();
  const std::vector<std::string> arguments(argv, argv + argc);
  if (orvane::process_entry(arguments, orvane::platform_entry_system()) == orvane::EntryOutcome::ExitAfterRelaunch) {
    return 0;
  }
  return orvane::run(argc, argv, arguments);
}
