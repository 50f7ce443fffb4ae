#pragma once
// Autostart on freedesktop.org desktops: a desktop entry in the user's autostart folder that starts the program
// with "--autostart" when the user's session begins. It starts the program with the user's own rights.

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/autostart/autostart_request.h"

namespace orvane {

// "$XDG_CONFIG_HOME/autostart", or "$HOME/.config/autostart" when that variable is unset, empty or relative.
vpn_core::Result<std::filesystem::path> autostart_folder(const std::optional<std::string>& xdg_config_home,
                                                         const std::optional<std::string>& home);

// The entry for the program, its path quoted for the Exec key.
std::string desktop_entry_text(const std::filesystem::path& executable);

// On: writes the entry (replacing an older one) through the atomic writer; off: removes it when it is there.
// The folder comes from the environment at every call.
vpn_core::Result<void> apply_desktop_entry_autostart(const AutostartRequest& request);

}  // namespace orvane
