/*
 * Runs one update check from taking the gate to publishing its outcome, and repeats such checks on
 * a background thread. The permit from operation_lock is held until run_update_check returns, so
 * checks and installations that take the same lock never overlap. Each outcome goes through the
 * step functions of UpdateState, which publish it.
 */
#include "desktop/update/update_check.h"

#include <fmt/format.h>

#include <utility>

#include "core/base/log.h"
#include "platform/wall_clock.h"

namespace orvane {
namespace {

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t unix_now_ms() {
  const std::int64_t now = platform::unix_time_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

MakeUpdater updater_or_built_in(MakeUpdater given, std::filesystem::path data_dir) {
  if (given) return given;
  return [data_dir = std::move(data_dir)] { return Updater::make(built_in_updater_settings(data_dir)); };
}

UpdateSnapshot run_update_check(UpdateState& state, const vpn_core::EventSink& emit, const MakeUpdater& make_updater) {
  auto permit = state.operation_lock().try_acquire();
  if (!permit) return read_update_snapshot(state);

  const UpdateSnapshot started = begin_update_check(state, emit);
  auto updater = make_updater();
  // A failure to make the updater is turned into the result type of check(), so both kinds of
  // failure take the one path below.
  auto found = updater ? updater->check(started.current_version)
                       : UpdaterResult<std::optional<FoundUpdate>>(std::unexpected(updater.error()));
  if (!found) {
    vpn_core::log::target("orvane_lib::updater")
        ->warn("проверка обновления приложения не удалась error={}", found.error().text);
    // The update kept by an earlier successful check is not cleared, so it can still be installed
    // after this failure.
    return fail_update(state, emit,
                       fmt::format("Не удалось проверить обновления. Проверьте доступ к GitHub и повторите попытку. {}",
                                   found.error().text));
  }
  return finish_update_check(state, emit, *found, unix_now_ms());
}

UpdateCheckTask::UpdateCheckTask(std::shared_ptr<UpdateState> state, vpn_core::EventSink emit, MakeUpdater make_updater,
                                 vpn_core::Clock& clock)
    : state_(std::move(state)),
      emit_(std::move(emit)),
      make_updater_(std::move(make_updater)),
      clock_(clock),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

// The stop request ends a wait in run(), but run_update_check is not given the token, so the join
// lasts until a running check has ended.
UpdateCheckTask::~UpdateCheckTask() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void UpdateCheckTask::run(std::stop_token stop) {
  if (!clock_.sleep_until(clock_.now() + kUpdateCheckFirstDelay, stop)) return;
  for (;;) {
    run_update_check(*state_, emit_, make_updater_);
    // Six hours from the end of this check, however long it took.
    if (!clock_.sleep_until(clock_.now() + kUpdateCheckInterval, stop)) return;
  }
}

}  // namespace orvane
