/*
 * Takes an installation from the two gates through download, verification and disconnection to the
 * started installer and the program's exit. Refusals come before the first published change; from
 * begin_update_download on, each failure goes through `fail`, which publishes it and frees both
 * gates. The order of steps matters: whatever can fail early does so while the VPN connection is
 * still up.
 */
#include "desktop/update/update_install.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/app/connection_commands.h"
#include "core/base/log.h"

namespace orvane {
namespace {

// Stops at the largest value instead of wrapping, so the progress shown can never fall back to a
// small number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::expected<void, std::string> install_app_update(UpdateState& state, BusyGate& busy_gate, vpn_core::App& app,
                                                    const vpn_core::EventSink& emit, const MakeUpdater& make_updater,
                                                    const InstallerLauncher& launcher,
                                                    const std::function<void()>& exit_app, vpn_core::Clock& clock) {
  auto operation = state.operation_lock().try_acquire();
  if (!operation) return std::unexpected(std::string("Обновление уже выполняется"));
  auto busy = busy_gate.try_acquire();
  if (!busy) return std::unexpected(std::string("Дождитесь завершения подключения и повторите установку"));
  // A copy, so the version downloaded and the one logged at the end are the same.
  const std::optional<FoundUpdate> update = state.found_update();
  if (!update) return std::unexpected(std::string("Сначала проверьте наличие обновления"));

  // Both gates are still held while the failure is published; the permits go when this returns.
  const auto fail = [&](std::string message) -> std::expected<void, std::string> {
    // Copied here and moved only on return, so the page and the caller get the same text.
    fail_update(state, emit, message);
    busy->release();
    operation->release();
    return std::unexpected(std::move(message));
  };

  begin_update_download(state, emit);
  std::uint64_t downloaded = 0;
  auto last_published = clock.now();
  const Updater::ChunkCallback on_download_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
    downloaded = saturating_add(downloaded, length);
    const auto now = clock.now();
    // With a total of 1000 and pieces of 400, 400 and 200 within 150 ms, only the last is
    // published, because it reaches the total. With no total the last pieces may go unreported;
    // mark_update_installing then publishes the full size.
    if (now - last_published < kDownloadProgressInterval && !(total && downloaded == *total)) return;
    last_published = now;
    report_update_download(state, emit, downloaded, total);
  };

  auto updater = make_updater();
  // The callback refers to locals of this function, so it must not be called after this function
  // has returned.
  auto installer = updater ? updater->download(*update, on_download_chunk, app.shutdown.get_token())
                           : UpdaterResult<DownloadedInstaller>(std::unexpected(updater.error()));
  if (!installer) return fail(fmt::format("Не удалось скачать или проверить обновление: {}", installer.error().text));
  mark_update_installing(state, emit, installer->size());

  // A system that cannot start the installer says so before the connection is touched.
  if (auto ready = updater->check_install(*installer, launcher); !ready) {
    return fail(fmt::format("Не удалось запустить установщик: {}", ready.error().text));
  }
  // A failure after this point leaves the connection closed; nothing here opens it again.
  vpn_core::disconnect(app);
  if (auto started = updater->install(*installer, launcher); !started) {
    return fail(fmt::format("Не удалось запустить установщик: {}", started.error().text));
  }
  vpn_core::log::target("orvane_lib::updater")->info("установщик версии {} запущен", update->version);
  // Left in the locals, the permits would free both gates when this function returns. They are
  // moved out before exit_app, so the gates stay taken even if it returns while the program is
  // still closing.
  state.keep_until_exit(std::move(*operation));
  busy_gate.keep_until_exit(std::move(*busy));
  exit_app();
  return {};
}

}  // namespace orvane
