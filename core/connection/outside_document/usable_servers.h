#pragma once
// Which servers of a written Xray document a request can ever reach (DocumentRouting::usable_outbounds). In TUN
// mode only those go around the tunnel: a server no rule, balancer or dialer chain can reach gets no route of its
// own, so that naming a web site as a spare server does not send that site's traffic past the tunnel.

#include <string>
#include <unordered_set>

#include "core/base/json.h"

namespace vpn_core {

// The hosts (as outbound_endpoint reads them) that only server outbounds no request can use dial.
std::unordered_set<std::string> unusable_server_hosts(const Json& document);

}  // namespace vpn_core
