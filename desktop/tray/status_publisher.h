#pragma once
// The status task: follows the manager's status channel and, for the newest Status each time it wakes, puts the
// tray's view on the tray and sends the Status to the page as "vpn://status". Changes that come while a pass runs
// are seen as one: only the latest value is published, so a short intermediate state may never be shown.

#include <memory>
#include <thread>

#include "core/app/app.h"
#include "desktop/tray/tray_shell.h"

namespace orvane {

// Publishes the current Status at once, then every newer one, until the channel closes or the thread is asked to
// stop. The store is read (briefly, under store_lock) only for a Status without a profile name.
std::unique_ptr<std::jthread> start_status_publishing(std::shared_ptr<vpn_core::App> app, TrayShell shell);

}  // namespace orvane
