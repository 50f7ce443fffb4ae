#include "qt/app_shell.h"

#include <QCoreApplication>
#include <QWebChannel>
#include <QWebEngineProfile>

#include "core/base/log.h"
#include "core/connection/releases_url.h"
#include "desktop/dispatcher.h"
#include "desktop/identity.h"
#include "desktop/update_state.h"
#include "qt/main_window.h"
#include "qt/page_bridge.h"
#include "qt/page_scheme.h"

namespace orvane {

AppShell::AppShell()
    // Off the record: the page keeps nothing on disk.
    : profile_(new QWebEngineProfile(this)), channel_(new QWebChannel(this)), bridge_(new PageBridge(this)) {
  profile_->installUrlSchemeHandler(page_scheme, new PageSchemeHandler(profile_));
  channel_->registerObject(QStringLiteral("bridge"), bridge_);
}

// The window's page belongs to the profile: the window goes first.
AppShell::~AppShell() {
  window_.reset();
  stop_commands();
}

void AppShell::manage(std::shared_ptr<vpn_core::App> app) {
  app_ = std::move(app);
  update_ = std::make_shared<UpdateState>(std::string(app_version));
  ShellActions actions;
  actions.exit_app = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
  dispatcher_ = std::make_unique<Dispatcher>(CommandContext{
      .app = app_,
      .update = update_,
      .emit = bridge_->event_sink(),
      .sync_autostart = sync_autostart_,
      .connect_system = {},
      .releases_url = vpn_core::configured_releases_url(),
      .shell = std::move(actions),
  });
  bridge_->set_dispatcher(dispatcher_.get());
}

void AppShell::stop_commands() {
  bridge_->set_dispatcher(nullptr);
  dispatcher_.reset();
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

}  // namespace orvane
