#include "desktop/startup/background_tasks.h"

#include <thread>

#include "core/app/connection_watch.h"
#include "core/app/subscription_refresh_task.h"

namespace orvane {
namespace {

// A task that has nothing to run yet.
TaskHandle not_built() { return nullptr; }

}  // namespace

std::vector<BackgroundTask> background_tasks(TaskContext context) {
  auto app = context.app;
  return {
      {"sync_autostart_at_start",
       [app, sync = context.sync_autostart]() -> TaskHandle {
         // Joined when the handle goes, so the sync never outlives the App it works on.
         return std::make_shared<std::jthread>([app, sync] { sync(*app); });
       }},
      // The page's "vpn://log" lines come with the tray and notices; until then the log stays in the Manager.
      {"forward_logs", not_built},
      // The tray and the "vpn://status" publisher are not built yet.
      {"publish_status", not_built},
      // Both hold the App by reference; the shell drops their handles before the App.
      {"watch_core_crashes",
       [app, clock = context.clock]() -> TaskHandle {
         return std::shared_ptr<vpn_core::PeriodicTask>(vpn_core::start_crash_watch(*app, *clock));
       }},
      {"poll_traffic_stats",
       [app, emit = context.emit_event, clock = context.clock]() -> TaskHandle {
         return std::shared_ptr<vpn_core::PeriodicTask>(vpn_core::start_traffic_stats(*app, emit, *clock));
       }},
      {"refresh_subscriptions_task",
       [app, emit = context.emit_event, clock = context.clock]() -> TaskHandle {
         return vpn_core::start_subscription_refresh_task(app, *clock, emit);
       }},
      {"check_app_update_task",
       [app, update = context.update, emit = context.emit_event, make = context.make_updater,
        clock = context.clock]() -> TaskHandle {
         if (!update) return nullptr;
         MakeUpdater make_updater = make;
         if (!make_updater) {
           make_updater = [data_dir = app->data_dir] { return Updater::make(built_in_updater_settings(data_dir)); };
         }
         return std::make_shared<UpdateCheckTask>(update, emit, std::move(make_updater), *clock);
       }},
      // Connect on launch waits for the busy gate of the update state, which is not built yet.
      {"connect_on_launch", not_built},
  };
}

}  // namespace orvane
