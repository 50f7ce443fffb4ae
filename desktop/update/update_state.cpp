/*
 * Holds the update snapshot and the update found, and sends the snapshot as a JSON event after
 * each change. The step functions differ in the fields they assign and all go through
 * UpdateState::change, which handles locking, the revision and sending. They take no gate
 * themselves: run_update_check and install_app_update hold operation_lock around them, which keeps
 * the steps of two operations from mixing. The snapshot and the found update have separate
 * mutexes, so they do not change in one atomic step.
 */
#include "desktop/update/update_state.h"

#include <utility>

namespace orvane {
namespace {

vpn_core::OrderedJson optional_json(const auto& value) {
  return value ? vpn_core::OrderedJson(*value) : vpn_core::OrderedJson(nullptr);
}

}  // namespace

std::string_view update_phase_text(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Idle:
      return "idle";
    case UpdatePhase::Checking:
      return "checking";
    case UpdatePhase::UpToDate:
      return "upToDate";
    case UpdatePhase::Available:
      return "available";
    case UpdatePhase::Downloading:
      return "downloading";
    case UpdatePhase::Installing:
      return "installing";
    case UpdatePhase::Error:
      return "error";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "idle";
}

std::string serialize_update_snapshot(const UpdateSnapshot& snapshot) {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the order of
  // keys in the text.
  vpn_core::OrderedJson out = vpn_core::OrderedJson::object();
  out["revision"] = snapshot.revision;
  out["enabled"] = snapshot.enabled;
  out["phase"] = update_phase_text(snapshot.phase);
  out["currentVersion"] = snapshot.current_version;
  out["version"] = optional_json(snapshot.version);
  out["notes"] = optional_json(snapshot.notes);
  out["downloaded"] = snapshot.downloaded;
  out["total"] = optional_json(snapshot.total);
  out["checkedAt"] = optional_json(snapshot.checked_at);
  out["error"] = optional_json(snapshot.error);
  return vpn_core::to_compact_json(out);
}

UpdateState::UpdateState(std::string current_version) { snapshot_.current_version = std::move(current_version); }

UpdateSnapshot UpdateState::snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  return snapshot_;
}

// `assign` runs under snapshot_mutex_, which is not recursive, so it must not call snapshot() or
// change() on the same state: that would lock the mutex twice.
UpdateSnapshot UpdateState::change(const std::function<void(UpdateSnapshot&)>& assign,
                                   const vpn_core::EventSink& emit) {
  UpdateSnapshot published;
  {
    std::lock_guard lock(snapshot_mutex_);
    assign(snapshot_);
    snapshot_.revision += 1;
    published = snapshot_;
  }
  // Sent outside the mutex, so a sink may read the snapshot itself. Two changes made at once on
  // different threads may therefore arrive in either order; the higher revision marks the newer.
  emit_update_snapshot(emit, published);
  return published;
}

std::optional<FoundUpdate> UpdateState::found_update() const {
  std::lock_guard lock(found_mutex_);
  return found_update_;
}

void UpdateState::set_found_update(std::optional<FoundUpdate> update) {
  std::lock_guard lock(found_mutex_);
  found_update_ = std::move(update);
}

void UpdateState::keep_until_exit(vpn_core::Gate::Permit operation) {
  std::lock_guard lock(kept_mutex_);
  kept_permits_.push_back(std::move(operation));
}

void emit_update_snapshot(const vpn_core::EventSink& emit, const UpdateSnapshot& snapshot) {
  vpn_core::emit_event(emit, vpn_core::kAppUpdateEvent, serialize_update_snapshot(snapshot));
}

// Version, notes and the time of the last check stay as they were while the new check runs.
UpdateSnapshot begin_update_check(UpdateState& state, const vpn_core::EventSink& emit) {
  return state.change(
      [](UpdateSnapshot& snapshot) {
        snapshot.phase = UpdatePhase::Checking;
        snapshot.error.reset();
      },
      emit);
}

UpdateSnapshot finish_update_check(UpdateState& state, const vpn_core::EventSink& emit,
                                   const std::optional<FoundUpdate>& found, std::uint64_t now_ms) {
  // Stored before the snapshot is published, so a page that answers "available" with an
  // installation at once finds the update. The error is not touched below, as begin_update_check
  // has already cleared it.
  state.set_found_update(found);
  return state.change(
      [&](UpdateSnapshot& snapshot) {
        snapshot.phase = found ? UpdatePhase::Available : UpdatePhase::UpToDate;
        snapshot.version = found ? std::optional(found->version) : std::nullopt;
        snapshot.notes = found ? found->notes : std::nullopt;
        snapshot.downloaded = 0;
        snapshot.total.reset();
        snapshot.checked_at = now_ms;
      },
      emit);
}

UpdateSnapshot begin_update_download(UpdateState& state, const vpn_core::EventSink& emit) {
  return state.change(
      [](UpdateSnapshot& snapshot) {
        snapshot.phase = UpdatePhase::Downloading;
        // Cleared so that a repeated attempt does not start with the byte counts of the last one.
        snapshot.downloaded = 0;
        snapshot.total.reset();
        snapshot.error.reset();
      },
      emit);
}

// The phase is left alone, so this belongs between begin_update_download and the step that ends
// the download. `downloaded` is the running sum, not the length of one piece.
UpdateSnapshot report_update_download(UpdateState& state, const vpn_core::EventSink& emit, std::uint64_t downloaded,
                                      std::optional<std::uint64_t> total) {
  return state.change(
      [&](UpdateSnapshot& snapshot) {
        snapshot.downloaded = downloaded;
        snapshot.total = total;
      },
      emit);
}

UpdateSnapshot mark_update_installing(UpdateState& state, const vpn_core::EventSink& emit, std::uint64_t size) {
  return state.change(
      [&](UpdateSnapshot& snapshot) {
        snapshot.phase = UpdatePhase::Installing;
        // Both are set to the real size, which completes the progress even when no total was known
        // or the last pieces were not reported.
        snapshot.downloaded = size;
        snapshot.total = size;
      },
      emit);
}

// The byte counts stay too, so after a broken download the snapshot still shows the last progress
// published. The next check that finishes or download that begins resets them.
UpdateSnapshot fail_update(UpdateState& state, const vpn_core::EventSink& emit, std::string message) {
  return state.change(
      [&](UpdateSnapshot& snapshot) {
        snapshot.phase = UpdatePhase::Error;
        snapshot.error = std::move(message);
      },
      emit);
}

}  // namespace orvane
