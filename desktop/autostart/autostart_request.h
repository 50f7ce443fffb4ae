#pragma once
// What one synchronisation of the system's autostart entry decides from.

#include <filesystem>
#include <functional>

#include "core/base/core_error.h"

namespace orvane {

struct AutostartRequest {
  std::filesystem::path executable;  // the running program
  bool autostart = false;            // start the program at logon
  bool run_as_admin = false;         // with administrator rights
  bool elevated = false;             // the running program has them
};

// Brings the system's entry in line with the request.
using ApplyAutostart = std::function<vpn_core::Result<void>(const AutostartRequest& request)>;

}  // namespace orvane
