/*
 * Builds the list of named start functions that start-up runs in order. Building it starts
 * nothing: each entry copies what it needs out of the context, and its work begins when start() is
 * called. The handle it returns is a type-erased shared_ptr that still destroys the real object,
 * so dropping one that owns a std::jthread requests a stop and joins the thread.
 */
#include "desktop/startup/background_tasks.h"

#include <thread>

#include "core/app/connection_watch.h"
#include "core/app/subscription_refresh_task.h"
#include "desktop/events/log_forwarding.h"
#include "desktop/startup/connect_on_launch.h"
#include "desktop/tray/status_publisher.h"

namespace orvane {
namespace {

// A task that has nothing to run yet.
TaskHandle not_built() { return nullptr; }

}  // namespace

std::vector<BackgroundTask> background_tasks(TaskContext context) {
  auto app = context.app;
  // Must come before the list is built: the lambdas copy context.tray, so a sink set later would
  // not reach status publishing or connect on launch.
  context.tray.emit = context.emit_event;
  return {
      {"sync_autostart_at_start",
       [app, sync = context.sync_autostart]() -> TaskHandle {
         // Joined when the handle goes, so the sync never outlives the App it works on.
         return std::make_shared<std::jthread>([app, sync] { sync(*app); });
       }},
      {"forward_logs",
       [app, emit = context.emit_event, backlog = context.event_backlog]() -> TaskHandle {
         return std::shared_ptr<std::jthread>(start_log_forwarding(app->manager->log_channel(), emit, backlog));
       }},
      {"publish_status",
       [app, tray = context.tray]() -> TaskHandle {
         return std::shared_ptr<std::jthread>(start_status_publishing(app, tray));
       }},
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
         // Checked when the task starts, before an updater is made.
         if (!update) return nullptr;
         return std::make_shared<UpdateCheckTask>(update, emit, updater_or_built_in(make, app->data_dir), *clock);
       }},
      {"connect_on_launch",
       [app, tray = context.tray, gate = context.busy_gate]() -> TaskHandle {
         if (!gate) return not_built();
         // The thread gets its own copies of the App, the tray and the gate, because this start
         // function returns while the thread may still be waiting. std::jthread passes its stop
         // token as the first argument.
         return std::make_shared<std::jthread>(
             [app, tray, gate](std::stop_token stop) { connect_on_launch(*app, *gate, tray, stop); });
       }},
  };
}

}  // namespace orvane
