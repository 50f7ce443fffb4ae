#pragma once
// The connection manager: the one shared object through which every connection operation works. It holds the
// mutable connection state behind `state_lock`, the one-permit `operation_lock` that keeps whole connects and
// disconnects apart, the status channel (latest Status) and the log channel (user-visible log).
//
// Lock order: operation_lock, then state_lock, then the status channel's own lock (inside send_status). No path
// takes operation_lock while holding state_lock, and state_lock is never held across the start or stop of a core.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/gate.h"
#include "core/base/task_group.h"
#include "core/base/watch_channel.h"
#include "core/connection/core_files.h"
#include "core/connection/core_process.h"
#include "core/connection/local_ports.h"
#include "core/connection/status.h"
#include "core/connection/user_log.h"
#include "core/storage/profile.h"
#include "core/storage/settings.h"

namespace vpn_core {

inline constexpr auto kSingboxReadyDelay = std::chrono::milliseconds(1500);

struct StatsBaseline {
  std::uint64_t uplink = 0;
  std::uint64_t downlink = 0;
  std::optional<Clock::TimePoint> time;
};

struct ManagerState {
  ConnectionState state;
  CheckState check;
  ConnectionMode mode = ConnectionMode::Proxy;
  // A copy of the profile of the current or last attempted connection.
  std::optional<Profile> profile;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  std::optional<std::uint64_t> connected_at_ms;
  std::optional<CoreProcess> xray;
  std::optional<CoreProcess> singbox;
  // Xray outbound tags whose traffic counters the statistics sum.
  std::vector<std::string> stats_tags;
  // Port of Xray's metrics listener; absent means no statistics for this connection.
  std::optional<std::uint16_t> metrics_port;
  StatsBaseline stats_baseline;
  // Raised when a connect starts, when a disconnect ends and when a crash is found, so that work started for one
  // connection can tell that the connection has changed meanwhile.
  std::uint64_t generation = 0;
};

Status status_snapshot(const ManagerState& state);

class Manager {
 public:
  // The state under state_lock, for as long as this object lives. Keep it brief: never across a wait.
  class StateGuard {
   public:
    ManagerState* operator->() { return &manager_->state_; }
    ManagerState& operator*() { return manager_->state_; }
    // Publishes the snapshot of the state into the status channel (send_status), waking every subscriber.
    void send_status();

   private:
    friend class Manager;
    explicit StateGuard(Manager& manager) : manager_(&manager), lock_(manager.state_lock_) {}
    Manager* manager_;
    std::unique_lock<std::mutex> lock_;
  };

  // Connecting takes the ports it picks itself (the statistics port, TUN mode's inbounds) from free_ports.
  explicit Manager(std::filesystem::path data_dir, FreePortPicker free_ports = {});
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }

  // How long a started sing-box must stay alive to count as started (kSingboxReadyDelay unless set). Set before
  // the first connect; tests on a loaded machine lengthen it, since a dying core is seen at once either way.
  std::chrono::milliseconds singbox_ready_delay() const { return singbox_ready_delay_; }
  void set_singbox_ready_delay(std::chrono::milliseconds delay) { singbox_ready_delay_ = delay; }

  // How long connecting may wait for the installed Xray's version (kVersionProbeLimit unless set); tests on a loaded
  // machine lengthen it.
  std::chrono::milliseconds version_probe_limit() const { return version_probe_limit_; }
  void set_version_probe_limit(std::chrono::milliseconds limit) { version_probe_limit_ = limit; }

  // Ports of 127.0.0.1 for the connection to open, free when chosen: one, or two different ones.
  Result<std::uint16_t> pick_free_port() const { return free_ports_.one(); }
  Result<std::pair<std::uint16_t, std::uint16_t>> pick_two_free_ports() const { return free_ports_.two(); }

  StateGuard lock_state() { return StateGuard(*this); }
  // Held for the whole of a connect and of a disconnect; the crash watch only tries it.
  Gate& operation_lock() { return operation_lock_; }

  // The latest published Status; takes only the channel's brief lock, so it answers while a connect runs.
  Status current_status() const { return status_channel_.get(); }
  WatchChannel<Status>::Receiver subscribe_status() const { return status_channel_.subscribe(); }

  // Work started for the current connection (internet checks); stopped and awaited before the manager goes.
  TaskGroup& background() { return background_; }

  LogChannel& log_channel() { return log_channel_; }
  LogReceiver subscribe_log() const { return log_channel_.subscribe(); }
  void push_app_log(LogLevel level, std::string_view text) { vpn_core::push_app_log(log_channel_, level, text); }
  void push_app_log_owned(LogLevel level, std::string text) {
    vpn_core::push_app_log_owned(log_channel_, level, std::move(text));
  }

 private:
  std::filesystem::path data_dir_;
  FreePortPicker free_ports_;
  std::chrono::milliseconds singbox_ready_delay_ = kSingboxReadyDelay;
  std::chrono::milliseconds version_probe_limit_ = kVersionProbeLimit;
  LogChannel log_channel_;
  WatchChannel<Status> status_channel_;
  Gate operation_lock_;
  std::mutex state_lock_;
  // After the channels, so that it goes before them: the cores it may hold stop before the channels their readers
  // feed.
  ManagerState state_;
  // Last, so that it goes first: its tasks use the state and the channels until they have ended.
  TaskGroup background_;
};

}  // namespace vpn_core
