/*
 * Runs a thread that publishes the current status, then sleeps until the channel reports a newer
 * one. Each pass updates the tray first and the page second, both from the same Status value.
 */
#include "desktop/tray/status_publisher.h"

#include <chrono>

#include "core/base/json.h"

namespace orvane {
namespace {

void publish(vpn_core::App& app, const TrayShell& shell, const vpn_core::Status& status) {
  // tray_server_text prefers the profile name, so an empty choice is enough when there is one and
  // the store lock is not taken.
  const LibraryChoice library = status.profile_name ? LibraryChoice{} : read_library_choice(app);
  shell.show_tray(tray_view(status, library));
  vpn_core::emit_event(shell.emit, vpn_core::kStatusEvent, vpn_core::to_compact_json(vpn_core::status_to_json(status)));
}

}  // namespace

std::unique_ptr<std::jthread> start_status_publishing(std::shared_ptr<vpn_core::App> app, TrayShell shell) {
  auto receiver = app->manager->subscribe_status();
  return std::make_unique<std::jthread>(
      [app = std::move(app), shell = std::move(shell), receiver = std::move(receiver)](std::stop_token stop) mutable {
        for (;;) {
          // Marked as seen before publishing, so a change during the pass wakes the next wait.
          publish(*app, shell, receiver.get_and_mark_seen());
          for (;;) {
            const auto changed = receiver.changed(std::chrono::hours(1), stop);
            if (changed) break;
            // An hour without a change only renews the wait; another error ends the thread.
            if (changed.error() != vpn_core::WaitEnd::TimedOut) return;
          }
        }
      });
}

}  // namespace orvane
