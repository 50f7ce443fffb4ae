#pragma once
// The update check: on the page's request (check_app_update) and in the background, 30 s after start and then six
// hours after each check has ended. A check asks the self-updater whether a newer release is published, keeps what
// it found in UpdateState for the installation, and publishes every step of the snapshot.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "core/app/events.h"
#include "core/base/clock.h"
#include "desktop/update/update_state.h"
#include "desktop/update/updater.h"

namespace orvane {

// Makes the self-updater for one check or installation, from the settings as they are then.
using MakeUpdater = std::function<UpdaterResult<Updater>()>;

// `given`, or when it is empty the build's own updater (built_in_updater_settings) over the data folder.
MakeUpdater updater_or_built_in(MakeUpdater given, std::filesystem::path data_dir);

inline constexpr std::chrono::seconds kUpdateCheckFirstDelay{30};
inline constexpr std::chrono::seconds kUpdateCheckInterval{21600};

// One check. While another check or an installation runs it changes and sends nothing and gives the snapshot as
// it is. Otherwise: checking, then available, up to date or error ("Не удалось проверить обновления. …" with the
// updater's text, logged as a warning); gives the snapshot it published last. Never fails.
UpdateSnapshot run_update_check(UpdateState& state, const vpn_core::EventSink& emit, const MakeUpdater& make_updater);

// The background check on its own thread. Destroying it stops the task; a check under way is waited for.
class UpdateCheckTask {
 public:
  UpdateCheckTask(std::shared_ptr<UpdateState> state, vpn_core::EventSink emit, MakeUpdater make_updater,
                  vpn_core::Clock& clock = vpn_core::steady_clock());
  UpdateCheckTask(const UpdateCheckTask&) = delete;
  UpdateCheckTask& operator=(const UpdateCheckTask&) = delete;
  ~UpdateCheckTask();

 private:
  void run(std::stop_token stop);

  std::shared_ptr<UpdateState> state_;
  vpn_core::EventSink emit_;
  MakeUpdater make_updater_;
  vpn_core::Clock& clock_;
  std::jthread thread_;  // started last, once everything above is set
};

}  // namespace orvane
