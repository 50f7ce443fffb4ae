#pragma once
// The route of a subscription download: through the program's own tunnel while a connection is up (the panel may
// be blocked on the direct route), and directly when none is, or when the tunnel fails at the network level.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/import/subscription_download.h"
#include "core/net/http_client.h"
#include "core/storage/device.h"

namespace vpn_core {

// `tunnel_http_port` is the local HTTP inbound of the connection that is up, or none. With a port the download goes
// through it; only a Network failure there is retried once on `direct` (a client without proxy), and every other
// outcome of the tunnel route is final. A tunnel client that cannot be built counts as no connection. A stop
// request ends the download under way with Network and tries no other route.
Result<DownloadedSubscription> download_by_route(const HttpClient& direct,
                                                 std::optional<std::uint16_t> tunnel_http_port,
                                                 const DeviceIdentity& identity, std::string_view address,
                                                 bool provider_configs, std::stop_token stop = {});

}  // namespace vpn_core
