/*
 * Takes the busy gate, checks the settings and the store, then makes one connect attempt and
 * reports a failure. The permit is a local, so the gate stays held until that attempt has ended.
 */
#include "desktop/startup/connect_on_launch.h"

#include "desktop/events/notice.h"

namespace orvane {

void connect_on_launch(vpn_core::App& app, vpn_core::Gate& busy_gate, const TrayShell& shell, std::stop_token stop,
                       const vpn_core::ConnectSystem& system) {
  std::optional<vpn_core::Gate::Permit> permit;
  while (!permit) {
    if (stop.stop_requested()) return;
    permit = busy_gate.acquire(std::chrono::hours(1), stop);
  }
  // Read after the wait, so a setting changed while this was queued still counts.
  if (!app.settings_lock.copy().connect_on_launch) return;
  // The lambda limits the store lock to these two reads, so it is released before the connect.
  const bool something_to_connect = [&] {
    auto store = app.store_lock.lock();
    return store->data().auto_select || store->data().selected.has_value();
  }();
  if (!something_to_connect) return;
  app.manager->push_app_log(vpn_core::LogLevel::Info, kConnectOnLaunchLine);
  if (auto connected = vpn_core::connect_with_auto_select(app, std::nullopt, system); !connected) {
    emit_notice(shell.emit, {NoticeTone::Error, "Автоподключение не удалось", connected.error().message()});
    shell.show_main_window();
  }
}

}  // namespace orvane
