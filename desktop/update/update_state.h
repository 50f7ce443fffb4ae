#pragma once
// UpdateState: the self-update as the shell keeps it for the whole run. The snapshot the page shows (every
// change adds 1 to its revision and is sent as "vpn://app-update"), what the last successful check found, and
// operation_lock (keeps an update check and an installation apart). The installation also takes the shell's busy
// gate (desktop/busy_gate.h), which keeps it apart from a connection attempt.
//
// Lock order: operation_lock, then the busy gate, then the two brief mutexes, which are never held together, never
// across a wait and never while a lock of the App is held. operation_lock is only tried.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/events.h"
#include "core/base/gate.h"

namespace orvane {

enum class UpdatePhase { Idle, Checking, UpToDate, Available, Downloading, Installing, Error };

// "idle", "checking", "upToDate", "available", "downloading", "installing", "error".
std::string_view update_phase_text(UpdatePhase phase);

struct UpdateSnapshot {
  std::uint64_t revision = 0;
  bool enabled = true;
  UpdatePhase phase = UpdatePhase::Idle;
  std::string current_version;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> checked_at;  // Unix milliseconds
  std::optional<std::string> error;
  bool operator==(const UpdateSnapshot&) const = default;
};

// The compact object {"revision", "enabled", "phase", "currentVersion", "version", "notes", "downloaded", "total",
// "checkedAt", "error"}; absent values are null.
std::string serialize_update_snapshot(const UpdateSnapshot& snapshot);

// What an update check found: the version offered, its release notes, and where its installer is with the
// signature the installer must carry (the text of a minisign signature file).
struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string installer_url;
  std::string signature;
  bool operator==(const FoundUpdate&) const = default;
};

class UpdateState {
 public:
  // Revision 0, phase idle, enabled, the version the program reports; nothing found yet; operation_lock free.
  explicit UpdateState(std::string current_version);
  UpdateState(const UpdateState&) = delete;
  UpdateState& operator=(const UpdateState&) = delete;

  UpdateSnapshot snapshot() const;

  // One change of the snapshot: under its mutex the fields are assigned and the revision grows by 1; the copy
  // taken then is sent as "vpn://app-update" after the mutex is released, and returned.
  UpdateSnapshot change(const std::function<void(UpdateSnapshot&)>& assign, const vpn_core::EventSink& emit);

  std::optional<FoundUpdate> found_update() const;
  void set_found_update(std::optional<FoundUpdate> update);

  vpn_core::Gate& operation_lock() { return operation_lock_; }

  // Once an installer has started, the installation's permit stays taken until the process ends, so no check or
  // installation begins while the program closes.
  void keep_until_exit(vpn_core::Gate::Permit operation);

 private:
  mutable std::mutex snapshot_mutex_;
  UpdateSnapshot snapshot_;
  mutable std::mutex found_mutex_;
  std::optional<FoundUpdate> found_update_;
  vpn_core::Gate operation_lock_;
  // Declared after the gate, so that the permits go before the gate they belong to.
  std::mutex kept_mutex_;
  std::vector<vpn_core::Gate::Permit> kept_permits_;
};

// A copy of the snapshot, taken under its mutex.
inline UpdateSnapshot read_update_snapshot(const UpdateState& state) { return state.snapshot(); }

// Sends the snapshot as "vpn://app-update"; a failed delivery is ignored.
void emit_update_snapshot(const vpn_core::EventSink& emit, const UpdateSnapshot& snapshot);

// The changes of the snapshot, one per step of a check or an installation; each returns the published copy.
UpdateSnapshot begin_update_check(UpdateState& state, const vpn_core::EventSink& emit);
// Found an update (Available, with its version and notes) or none (UpToDate); checkedAt is `now_ms`. The found
// update replaces the one kept (none clears it).
UpdateSnapshot finish_update_check(UpdateState& state, const vpn_core::EventSink& emit,
                                   const std::optional<FoundUpdate>& found, std::uint64_t now_ms);
UpdateSnapshot begin_update_download(UpdateState& state, const vpn_core::EventSink& emit);
UpdateSnapshot report_update_download(UpdateState& state, const vpn_core::EventSink& emit, std::uint64_t downloaded,
                                      std::optional<std::uint64_t> total);
// The download is complete and verified: Installing, with downloaded and total both the installer's size.
UpdateSnapshot mark_update_installing(UpdateState& state, const vpn_core::EventSink& emit, std::uint64_t size);
// A check or an installation failed: Error with its message; version and notes stay.
UpdateSnapshot fail_update(UpdateState& state, const vpn_core::EventSink& emit, std::string message);

}  // namespace orvane
