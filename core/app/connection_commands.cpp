/*
 * Forwards commands to the shared Manager; a recheck reads the status only after the Manager's
 * overload of the same name has succeeded.
 */
#include "core/app/connection_commands.h"

#include "core/base/result.h"
#include "core/connection/internet_check.h"
#include "core/connection/stopping.h"

namespace vpn_core {

Status current_status(const App& app) { return app.manager->current_status(); }

Status disconnect(App& app) { return stop_connection(*app.manager); }

Result<Status> recheck_connection(App& app) {
  TRY(recheck_connection(*app.manager));
  return app.manager->current_status();
}

}  // namespace vpn_core
