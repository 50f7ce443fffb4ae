#pragma once
// Reading and saving the settings in force.

#include <expected>
#include <functional>

#include "core/app/app.h"

namespace vpn_core {

// Applies the autostart and runAsAdmin values in force to the system's autostart entry; the shell provides it.
using AutostartSync = std::function<Result<void>(App& app)>;

// A copy of the record in force.
AppSettings current_settings(App& app);

// A save that went through: the record now in force, and how the autostart entry followed it.
struct SavedSettings {
  AppSettings settings;
  Result<void> autostart;
};

// Validates, writes settings.json, puts the record in force and synchronises autostart after every save. Only
// the refusal and the failed write are errors: once the file is written the save stands, and a failed autostart
// step is reported beside it. A refused or unwritable record changes neither the file nor the record in force. Saves
// are serialised, so the file and the record in force always hold the same save.
Result<SavedSettings> save_settings(App& app, AppSettings settings, const AutostartSync& sync_autostart);

}  // namespace vpn_core
