/*
 * Sorts the hosts of a document's server outbounds by whether routing can reach them, and gathers
 * the download leg hosts of the reachable ones. Without an outbounds array both lists stay empty.
 */
#include "core/connection/outside_document/usable_servers.h"

#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/document_routing.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/provider_outbounds.h"

namespace vpn_core {

UsableServers usable_servers(const Json& document) {
  UsableServers servers;
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return servers;
  const DocumentRouting routing(document);
  const std::vector<bool> usable = routing.usable_outbounds();
  std::unordered_set<std::string> used;
  const LegVisit collect = [&](Json& leg, const std::string&) -> Result<LegChoice> {
    if (auto host = download_leg_host(leg)) servers.leg_hosts.push_back(std::move(*host));
    return LegChoice::Keep;
  };
  // The index ties each outbound to its entry in `usable`, so the array must be walked in document
  // order.
  for (std::size_t index = 0; index < outbounds->size(); ++index) {
    if (!routing.is_server(index)) continue;
    const Json& outbound = outbounds->at(index);
    if (auto endpoint = outbound_endpoint(outbound)) {
      (usable[index] ? used : servers.unusable_hosts).insert(std::move(endpoint->host));
    }
    if (!usable[index]) continue;
    for (const std::string& key : field_keys(outbound, "streamSettings")) {
      // The walk takes stream settings it may change; this one only reads.
      Json stream = outbound.at(key);
      (void)visit_stream_legs(stream, "", collect);
    }
  }
  // A host dialled by both a usable and an unusable outbound must not count as unusable.
  for (const std::string& host : used) servers.unusable_hosts.erase(host);
  return servers;
}

}  // namespace vpn_core
