#pragma once
// Whether the program is ready to connect: both cores with their versions, administrator rights, the core folder.

#include <functional>

#include "core/app/app.h"
#include "core/connection/core_files.h"
#include "platform/system_info.h"

namespace vpn_core {

struct Readiness {
  CoreInfo xray;
  CoreInfo singbox;
  bool elevated = false;
  std::string bin_dir;
};

// {"xray", "singbox", "elevated", "binDir"} in this order.
OrderedJson readiness_to_json(const Readiness& readiness);

// Probes both cores at the same time (each within its own 5 s limit); never fails. `is_elevated` is the same test
// that connecting uses (ConnectSystem), so that both can be given one answer.
Readiness get_readiness(const App& app, const std::function<bool()>& is_elevated = platform::is_elevated);

}  // namespace vpn_core
