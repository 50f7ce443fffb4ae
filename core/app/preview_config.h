#pragma once
// The configuration documents a connection would use, built without connecting: nothing is resolved, started or
// written.

#include <optional>

#include "core/app/app.h"
#include "core/base/uuid.h"

namespace vpn_core {

// {"xray": pretty text, "singbox": pretty text or null outside TUN mode} for the profile with the id, or the
// selected one without an id.
Result<OrderedJson> preview_config(App& app, const std::optional<Uuid>& id);

}  // namespace vpn_core
