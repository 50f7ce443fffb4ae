#pragma once
// App: the one shared application state, built once at start-up and shared by every command and background task.
//
// Lock order, where two are held: the shell's busy gate, then store_lock or settings_lock (briefly, to copy or to
// change and save; never both at once), then the manager's operation_lock, then its state_lock.
// subscriptions_lock is taken before store_lock and settings_lock, and it alone is held across network waits
// (subscription downloads); no path takes it while holding either of them.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/gate.h"
#include "core/base/guarded.h"
#include "core/connection/core_files.h"
#include "core/connection/manager.h"
#include "core/net/http_client.h"
#include "core/storage/device.h"
#include "core/storage/settings.h"
#include "core/storage/store.h"

namespace vpn_core {

struct App {
  std::filesystem::path data_dir;
  DeviceIdentity device;
  // The program's own executable file name when the shell could tell it (TUN mode routes it directly).
  std::vector<std::string> own_exe_names;
  std::shared_ptr<Manager> manager;
  // For requests that do not go through the tunnel.
  HttpClient http_client;
  Guarded<Store> store_lock;
  Guarded<AppSettings> settings_lock;
  // Serialises saves of the settings (taken before settings_lock), so settings.json and the record in force agree.
  std::mutex settings_save_lock;
  // Serialises subscription work (imports of addresses, refreshes); held across their downloads.
  Gate subscriptions_lock;
  // Only ever tried: a second core installation while one runs fails.
  Gate core_install_gate;
  // Requested once the program is on its way out: the downloads of the App's operations (core installations,
  // subscriptions, the update installer) end with Cancelled, and waits for subscription work end, so that no
  // command body holds the exit up.
  std::stop_source shutdown;
  // For the cores' version probes (readiness, after an installation); tests on a loaded machine lengthen it.
  std::chrono::milliseconds version_probe_limit = kVersionProbeLimit;
};

// Lays out the data directory, carries files over from the former one, and loads profiles, settings and the
// device id. Fails only when the folders cannot be made, profiles.json cannot be read, or no HTTP client can be
// built.
Result<std::shared_ptr<App>> build_app(const std::filesystem::path& data_dir,
                                       const std::optional<std::filesystem::path>& former_dir,
                                       const std::optional<std::string>& own_exe_name);

}  // namespace vpn_core
