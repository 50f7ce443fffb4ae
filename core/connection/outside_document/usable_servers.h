#pragma once
// Which servers of a written Xray document a request can ever reach (DocumentRouting::usable_outbounds). In TUN
// mode only those go around the tunnel: a server no rule, balancer or dialer chain can reach gets no route of its
// own, so that naming a web site as a spare server does not send that site's traffic past the tunnel. The XHTTP
// download legs of the usable servers go around with them: the core dials the download half of their connections there.

#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/json.h"

namespace vpn_core {

struct UsableServers {
  // The hosts (as outbound_endpoint reads them) that only server outbounds no request can use dial.
  std::unordered_set<std::string> unusable_hosts;
  // The hosts (as download_leg_host reads them) of the download legs under the usable server outbounds' stream
  // settings, legs of legs included, in the order of the text.
  std::vector<std::string> leg_hosts;
};

// Both lists from one reading of the document's routing.
UsableServers usable_servers(const Json& document);

}  // namespace vpn_core
