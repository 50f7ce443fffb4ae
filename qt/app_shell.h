#pragma once
// The running application on the Qt side: the web profile serving the page, the channel with its bridge, the main
// window (built on first need from its entry), and the start-up hooks the desktop logic calls.

#include <QObject>
#include <memory>

#include "core/base/gate.h"
#include "core/base/task_group.h"
#include "desktop/startup/setup_app.h"
#include "desktop/tray/log_forwarding.h"
#include "desktop/tray/tray_shell.h"

class QWebEngineProfile;
class QWebChannel;

namespace orvane {

class GuiLink;
class MainWindow;
class PageBridge;
class TrayIcon;

class AppShell : public QObject, public StartupShell {
 public:
  AppShell();
  ~AppShell() override;

  void manage(std::shared_ptr<vpn_core::App> app) override;
  std::expected<void, std::string> build_tray() override;
  std::expected<void, std::string> open_main_window() override;

  // Brings the main window to the user; a missing window is built on the next turn of the event loop, never
  // inside the caller.
  void show_main_window();

  // Events for the page, from any thread.
  vpn_core::EventSink event_sink();
  // The tray, the window and the events as the background tasks reach them, from any thread.
  TrayShell tray_shell();
  // "vpn://log" lines, emitted on the GUI thread and acknowledged there.
  LogDelivery log_delivery();
  std::shared_ptr<vpn_core::Gate> busy_gate() const { return busy_gate_; }

  vpn_core::App* app() const { return app_.get(); }

 private:
  std::expected<MainWindow*, std::string> create_main_window();

  std::shared_ptr<vpn_core::App> app_;
  QWebEngineProfile* profile_;
  QWebChannel* channel_;
  PageBridge* bridge_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayIcon> tray_;
  std::shared_ptr<GuiLink> link_;
  std::shared_ptr<vpn_core::Gate> busy_gate_ = std::make_shared<vpn_core::Gate>();
  // The tray's toggles, each on a thread of its own; awaited before the rest of the shell goes.
  vpn_core::TaskGroup toggles_;
};

}  // namespace orvane
