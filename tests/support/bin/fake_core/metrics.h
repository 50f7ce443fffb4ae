#pragma once
// Xray's expvar endpoint: GET /debug/vars answers a JSON object whose "stats" holds per-tag "uplink"/"downlink".

#include "document.h"

namespace fake_core {

// Serves one request on the metrics listener and closes the connection.
void serve_metrics_connection(int client, const Document& document);

}  // namespace fake_core
