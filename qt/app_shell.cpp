#include "qt/app_shell.h"

#include <QApplication>
#include <QWebChannel>
#include <QWebEngineProfile>

#include "core/base/log.h"
#include "desktop/busy_gate.h"
#include "desktop/dispatcher.h"
#include "desktop/identity.h"
#include "desktop/tray/tray_toggle.h"
#include "desktop/update/update_state.h"
#include "qt/exit_request.h"
#include "qt/gui_link.h"
#include "qt/main_window.h"
#include "qt/page_bridge.h"
#include "qt/page_scheme.h"
#include "qt/tray_icon.h"

namespace orvane {

AppShell::AppShell()
    // Off the record: the page keeps nothing on disk.
    : profile_(new QWebEngineProfile(this)),
      channel_(new QWebChannel(this)),
      bridge_(new PageBridge(this)),
      link_(std::make_shared<GuiLink>(this)) {
  profile_->installUrlSchemeHandler(page_scheme, new PageSchemeHandler(bridge_->large_answers(), profile_));
  channel_->registerObject(QStringLiteral("bridge"), bridge_);
}

// The window's page belongs to the profile: the window goes first.
AppShell::~AppShell() {
  link_->clear();
  window_.reset();
  stop_commands();
  tray_.reset();
}

void AppShell::manage(std::shared_ptr<vpn_core::App> app) {
  app_ = std::move(app);
  update_ = std::make_shared<UpdateState>(std::string(app_version));
  busy_gate_ = std::make_shared<BusyGate>();
  ShellActions actions;
  actions.exit_app = request_exit;
  dispatcher_ = std::make_unique<Dispatcher>(CommandContext{
      .app = app_,
      .update = update_,
      .busy_gate = busy_gate_,
      .emit = bridge_->event_sink(),
      .sync_autostart = sync_autostart_,
      .connect_system = {},
      .shell = std::move(actions),
  });
  bridge_->set_dispatcher(dispatcher_.get());
}

void AppShell::stop_commands() {
  bridge_->set_dispatcher(nullptr);
  dispatcher_.reset();
  toggles_.reset();
}

std::expected<void, std::string> AppShell::build_tray() {
  TrayIcon::Actions actions;
  actions.open = [this] { show_main_window(); };
  actions.quit = request_exit;
  actions.toggle = [this] {
    if (!app_ || !toggles_) return;
    toggles_->spawn([app = app_, gate = busy_gate(), shell = tray_shell()](std::stop_token) {
      toggle_from_tray(*app, *gate, shell);
    });
  };
  auto tray = TrayIcon::build(std::move(actions));
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

std::expected<MainWindow*, std::string> AppShell::create_main_window() {
  const auto entry = find_window_entry(main_window_label);
  if (!entry) return std::unexpected(std::string("окно «main» не описано в настройках приложения"));
  window_ = std::make_unique<MainWindow>(*entry, profile_, channel_, [this] { return on_close_requested(app_.get()); });
  return window_.get();
}

std::expected<void, std::string> AppShell::open_main_window() {
  auto window = create_main_window();
  if (!window) return std::unexpected(window.error());
  (*window)->reveal();
  return {};
}

void AppShell::show_main_window() {
  if (window_) {
    window_->reveal();
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!window_) {
          if (auto created = create_main_window(); !created) {
            vpn_core::log::target("orvane_lib")->error("не удалось открыть окно Orvane err={}", created.error());
            return;
          }
        }
        window_->reveal();
      },
      Qt::QueuedConnection);
}

vpn_core::EventSink AppShell::event_sink() { return bridge_->event_sink(); }

TrayShell AppShell::tray_shell() {
  TrayShell shell;
  shell.emit = event_sink();
  if (tray_) shell.show_tray = tray_->view_sink();
  shell.show_main_window = [link = link_, this] { link->post([this] { show_main_window(); }); };
  return shell;
}

std::shared_ptr<const EventBacklog> AppShell::event_backlog() const { return bridge_->event_backlog(); }

std::shared_ptr<vpn_core::Gate> AppShell::busy_gate() const { return busy_gate_; }

}  // namespace orvane
