#pragma once
// The two endless background tasks of a running program, started once by the shell: the traffic statistics every
// second ("vpn://traffic" through the sink) and the crash watch every 3 s. Both skip ticks missed while a pass
// runs. Destroying a task (or the watch that holds both) stops it and waits for a running pass.

#include <memory>

#include "core/app/app.h"
#include "core/app/events.h"
#include "core/base/clock.h"
#include "core/base/periodic_task.h"

namespace vpn_core {

// The app and the clock must outlive the tasks.
std::unique_ptr<PeriodicTask> start_traffic_stats(App& app, EventSink emit, Clock& clock = steady_clock());
std::unique_ptr<PeriodicTask> start_crash_watch(App& app, Clock& clock = steady_clock());

class ConnectionWatch {
 public:
  ConnectionWatch(App& app, EventSink emit, Clock& clock = steady_clock());

 private:
  std::unique_ptr<PeriodicTask> traffic_;
  std::unique_ptr<PeriodicTask> crashes_;
};

}  // namespace vpn_core
