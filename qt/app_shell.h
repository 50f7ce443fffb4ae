#pragma once
// The running application on the Qt side: the web profile serving the page, the channel with its bridge, the main
// window (built on first need from its entry), and the start-up hooks the desktop logic calls.

#include <QObject>
#include <memory>

#include "core/app/settings_commands.h"
#include "desktop/startup/setup_app.h"

class QWebEngineProfile;
class QWebChannel;

namespace orvane {

class Dispatcher;
class MainWindow;
class PageBridge;
class UpdateState;

class AppShell : public QObject, public StartupShell {
 public:
  AppShell();
  ~AppShell() override;

  // Also builds the UpdateState and the command dispatcher over the App and hands the dispatcher to the bridge.
  void manage(std::shared_ptr<vpn_core::App> app) override;
  std::expected<void, std::string> open_main_window() override;

  // Brings the main window to the user; a missing window is built on the next turn of the event loop, never
  // inside the caller.
  void show_main_window();

  // Events for the page, from any thread.
  vpn_core::EventSink event_sink();
  // The self-update state built by manage(); the background update check shares it with the commands.
  std::shared_ptr<UpdateState> update_state() const { return update_; }

  // How save_settings brings the autostart entry in line; set before start-up.
  void use_autostart(vpn_core::AutostartSync sync) { sync_autostart_ = std::move(sync); }
  // Waits for the commands still running and answers no more; called once the event loop has ended.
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
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace orvane
