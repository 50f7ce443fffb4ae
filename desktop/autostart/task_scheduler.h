#pragma once
// Autostart on Windows: a task of the Task Scheduler, named after the product, that starts the program with
// "--autostart" at the user's logon, made and removed with "schtasks". Every synchronisation also deletes the
// value of the same name from the user's Run key, where an older version kept its entry.

#include "desktop/autostart/autostart_request.h"
#include "desktop/autostart/hidden_command.h"

namespace orvane {

// Off: deletes the task when it exists. On: (re)creates it with the highest available rights when asked for and
// the program has them, else with the least. Creating a task with administrator rights needs them, so a program
// without them keeps an existing task and refuses to make a new one.
//
// The definition goes to schtasks through a file of the user's temporary folder with an unpredictable name that
// only the user may open, removed again whatever schtasks did.
vpn_core::Result<void> apply_autostart(const AutostartRequest& request, const CommandRunner& run_command);

}  // namespace orvane
