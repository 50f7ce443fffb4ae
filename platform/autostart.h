#pragma once
// How this system starts a user's programs when the user logs on.

namespace platform {

enum class AutostartMechanism {
  TaskScheduler,      // Windows: a task of the Task Scheduler with a logon trigger
  XdgAutostartEntry,  // freedesktop.org desktops: a desktop entry in the user's autostart folder
};

AutostartMechanism autostart_mechanism();

}  // namespace platform
