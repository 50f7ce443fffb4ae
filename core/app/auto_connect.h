#pragma once
// Connect, as the page, the tray and the connect-on-launch task ask for it: a given profile (which becomes the
// selection), the selected one, or, with the automatic choice on, the fastest usable servers one after another.

#include <functional>
#include <optional>

#include "core/app/app.h"
#include "core/base/uuid.h"
#include "core/connection/profile_checks.h"
#include "core/connection/status.h"
#include "platform/system_info.h"

namespace vpn_core {

// What the connect asks of the system; tests replace them.
struct ConnectSystem {
  // For the latency probes and the server lookups of the connect.
  HostResolver resolver = system_resolver();
  std::function<bool()> is_elevated = platform::is_elevated;
};

// With an id: selects it (automatic choice off, saved, whatever the connect's outcome) and connects it. Without
// one: connects the selection, or with the automatic choice on probes the candidates and tries the three fastest,
// moving on only after a failure that concerns the server. Both paths refuse TUN mode without administrator
// rights. Returns the Status published after the successful connect. Takes store_lock and settings_lock only to
// copy (and, with an id, to save the selection), never across a probe or a connect.
Result<Status> connect_with_auto_select(App& app, const std::optional<Uuid>& id,
                                        const ConnectSystem& system = ConnectSystem{});

}  // namespace vpn_core
