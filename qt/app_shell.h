#pragma once
// The running application on the Qt side: the web profile serving the page, the channel with its bridge, the main
// window (built on first need from its entry), and the start-up hooks the desktop logic calls.

#include <QObject>
#include <memory>

#include "core/app/settings_commands.h"
#include "core/base/gate.h"
#include "core/base/task_group.h"
#include "desktop/startup/setup_app.h"
#include "desktop/tray/tray_shell.h"

class QWebEngineProfile;
class QWebChannel;

namespace orvane {

class BusyGate;
class Dispatcher;
class EventBacklog;
class GuiLink;
class MainWindow;
class PageBridge;
class TrayIcon;
class UpdateState;

class AppShell : public QObject, public StartupShell {
 public:
  AppShell();
  ~AppShell() override;

  // Also builds the UpdateState and the command dispatcher over the App and hands the dispatcher to the bridge.
  void manage(std::shared_ptr<vpn_core::App> app) override;
  std::expected<void, std::string> build_tray() override;
  std::expected<void, std::string> open_main_window() override;

  // Brings the main window to the user; a missing window is built on the next turn of the event loop, never
  // inside the caller.
  void show_main_window();

  // Events for the page, from any thread.
  vpn_core::EventSink event_sink();
  // The self-update state built by manage(); the background update check shares it with the commands.
  std::shared_ptr<UpdateState> update_state() const { return update_; }
  // The tray, the window and the events as the background tasks reach them, from any thread.
  TrayShell tray_shell();
  // The events of event_sink() not yet emitted on the GUI thread.
  std::shared_ptr<const EventBacklog> event_backlog() const;
  // The busy gate, shared by the commands, the tray's toggles and connect on launch; there once the App is managed.
  std::shared_ptr<vpn_core::Gate> busy_gate() const;

  // How save_settings brings the autostart entry in line; set before start-up.
  void use_autostart(vpn_core::AutostartSync sync) { sync_autostart_ = std::move(sync); }
  // Waits for the commands and tray toggles still running and takes no more; called once the event loop has ended.
  void stop_commands();

  vpn_core::App* app() const { return app_.get(); }

 private:
  std::expected<MainWindow*, std::string> create_main_window();

  std::shared_ptr<vpn_core::App> app_;
  QWebEngineProfile* profile_;
  QWebChannel* channel_;
  PageBridge* bridge_;
  std::unique_ptr<MainWindow> window_;
  vpn_core::AutostartSync sync_autostart_ = [](vpn_core::App&) -> vpn_core::Result<void> { return {}; };
  std::shared_ptr<UpdateState> update_;
  std::shared_ptr<BusyGate> busy_gate_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<TrayIcon> tray_;
  std::shared_ptr<GuiLink> link_;
  // The tray's toggles, each on a thread of its own; stop_commands() waits for them, as for the commands, so that
  // no connection attempt begins after the disconnect on exit.
  std::unique_ptr<vpn_core::TaskGroup> toggles_ = std::make_unique<vpn_core::TaskGroup>();
};

}  // namespace orvane
