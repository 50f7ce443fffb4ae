#pragma once
// The installation of the update the last successful check found: with operation_lock and the busy gate held, the
// installer is downloaded (progress published at most every 150 ms, and once more when the known total is
// reached) and verified, the VPN connection is closed, and the installer is started; then the program ends through
// the shell's exit. Its refusals and failures are plain texts, which the page shows as they are.

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "core/app/app.h"
#include "core/app/events.h"
#include "core/base/clock.h"
#include "desktop/busy_gate.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_state.h"
#include "desktop/update/updater.h"

namespace orvane {

inline constexpr std::chrono::milliseconds kDownloadProgressInterval{150};

// Refusals, which change nothing: "Обновление уже выполняется" (a check or installation runs), "Дождитесь
// завершения подключения и повторите установку" (a connection attempt holds the busy gate), "Сначала проверьте
// наличие обновления" (no update kept). Failures, published as phase error with the same text: "Не удалось скачать
// или проверить обновление: {}", "Не удалось запустить установщик: {}" (also when this system cannot start it,
// found before the connection is closed). On success the installer runs, both gates stay held, `exit_app` has been
// called, and nothing is left to answer.
std::expected<void, std::string> install_app_update(UpdateState& state, BusyGate& busy_gate, vpn_core::App& app,
                                                    const vpn_core::EventSink& emit, const MakeUpdater& make_updater,
                                                    const InstallerLauncher& launcher,
                                                    const std::function<void()>& exit_app,
                                                    vpn_core::Clock& clock = vpn_core::steady_clock());

}  // namespace orvane
