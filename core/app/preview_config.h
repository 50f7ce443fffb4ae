#pragma once
// The configuration documents a connection would use, built without connecting: nothing is resolved, started or
// written.

#include <optional>
#include <string>

#include "core/app/app.h"
#include "core/base/uuid.h"

namespace vpn_core {

// The two documents as pretty JSON text; sing-box's only in TUN mode.
struct ConfigPreview {
  std::string xray;
  std::optional<std::string> singbox;
  bool operator==(const ConfigPreview&) const = default;
};

// {"xray", "singbox"} in this order; an absent sing-box document is null.
OrderedJson config_preview_to_json(const ConfigPreview& preview);

// The documents for the profile with the id, or for the selected one without an id.
Result<ConfigPreview> preview_config(App& app, const std::optional<Uuid>& id);

}  // namespace vpn_core
