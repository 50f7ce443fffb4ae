#pragma once
// Reading and saving the settings in force.

#include <expected>
#include <functional>
#include <string>

#include "core/app/app.h"
#include "core/app/command_error.h"

namespace vpn_core {

// Applies the autostart and runAsAdmin values in force to the system's autostart entry; the shell provides it.
using AutostartSync = std::function<Result<void>(App& app)>;

// A copy of the record in force.
AppSettings current_settings(App& app);

// Validates, writes settings.json, puts the record in force and synchronises autostart; answers the saved record
// as compact JSON. A refused or unwritable record changes neither the file nor the record in force. Saves are
// serialised, so the file and the record in force always hold the same save.
std::expected<std::string, CommandError> save_settings(App& app, AppSettings settings, const AutostartSync& sync_autostart);

}  // namespace vpn_core
