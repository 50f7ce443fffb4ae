#pragma once
// The two endless background tasks of a running program, started once by the shell: the traffic statistics every
// second ("vpn://traffic" through the sink) and the crash watch every 3 s. Both skip ticks missed while a pass
// runs. Destroying the watch stops both and waits for a running pass.

#include "core/app/app.h"
#include "core/base/clock.h"
#include "core/base/periodic_task.h"
#include "core/app/events.h"

namespace vpn_core {

class ConnectionWatch {
 public:
  // The app and the clock must outlive the watch.
  ConnectionWatch(App& app, EventSink emit, Clock& clock = steady_clock());

 private:
  PeriodicTask traffic_;
  PeriodicTask crashes_;
};

}  // namespace vpn_core
