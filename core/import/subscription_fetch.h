#pragma once
// The route of a subscription download: through the program's own tunnel while a connection is up (the panel may
// be blocked on the direct route), and directly when none is, or when the tunnel fails at the network level.

#include <string_view>

#include "core/connection/http_client.h"
#include "core/connection/status.h"
#include "core/import/subscription_download.h"
#include "core/storage/device.h"

namespace vpn_core {

// `status` is a copy of the current status. While it is connected the download goes through the local HTTP inbound
// on its httpPort; only a Network failure there is retried once on `direct` (a client without proxy), and every
// other outcome of the tunnel route is final. A tunnel client that cannot be built counts as no connection.
Result<DownloadedSubscription> fetch_subscription(const HttpClient& direct, const Status& status,
                                                  const DeviceIdentity& identity, std::string_view address,
                                                  bool provider_configs);

}  // namespace vpn_core
