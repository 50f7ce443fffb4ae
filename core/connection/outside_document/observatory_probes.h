#pragma once
// The observatory's probes as the core runs them: it builds the request for "probeURL" with the error dropped, so an
// address Go's net/url refuses kills the core at its first probe, and it waits "probeInterval" between probes with
// no floor, so a tiny or negative interval probes without pause.

#include <string_view>

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// The core's own interval when none is given.
inline constexpr std::string_view kDefaultProbeInterval = "10s";

// Removes every spelling of observatory.probeURL that is no http(s) address as Go reads it (the core then probes its
// default address), and raises every spelling of observatory.probeInterval that Go's time.ParseDuration refuses, or
// that is under a second, to kDefaultProbeInterval, with one warning that names the places.
void keep_probes_sound(Json& document, RemovedKeys& removed);

}  // namespace vpn_core
