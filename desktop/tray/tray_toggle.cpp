/*
 * Handles one use of the tray's toggle: it refuses at once when the gate is taken, otherwise stops
 * or starts the connection on the calling thread.
 */
#include "desktop/tray/tray_toggle.h"

#include "core/connection/stopping.h"
#include "desktop/events/notice.h"

namespace orvane {

void toggle_from_tray(vpn_core::App& app, vpn_core::Gate& busy_gate, const TrayShell& shell,
                      const vpn_core::ConnectSystem& system) {
  // The permit lives until the function returns, so it covers the whole stop or connect.
  auto permit = busy_gate.try_acquire();
  if (!permit) {
    emit_notice(shell.emit, {NoticeTone::Info, "Операция выполняется",
                             "Дождитесь завершения подключения или обновления приложения"});
    return;
  }
  // Only Connected leads to a stop; other states, such as Failed, go on to a connect attempt.
  if (app.manager->current_status().state.kind == vpn_core::ConnectionState::Kind::Connected) {
    vpn_core::stop_connection(*app.manager);
    return;
  }
  if (auto connected = vpn_core::connect_with_auto_select(app, std::nullopt, system); !connected) {
    emit_notice(shell.emit, {NoticeTone::Error, "Не получилось", connected.error().message()});
    shell.show_main_window();
  }
}

}  // namespace orvane
