#pragma once
// Installing a core at the page's request, over the application state: the install gate (only tried, so a
// second installation of either core fails at once), the published status (no core in use is replaced), the
// user-visible log, and "vpn://download" events for each stage.
//
// Locks: core_install_gate for the whole installation; no other lock of the App.

#include <string_view>

#include "core/app/app.h"
#include "core/app/events.h"
#include "core/connection/core_files.h"

namespace vpn_core {

// `releases_url` is the REST API's base address (configured_releases_url() in the program).
Result<CoreInfo> install_core(App& app, CoreKind kind, const EventSink& emit, std::string_view releases_url);

}  // namespace vpn_core
