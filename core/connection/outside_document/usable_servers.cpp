#include "core/connection/outside_document/usable_servers.h"

#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/document_routing.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/provider_outbounds.h"

namespace vpn_core {

std::unordered_set<std::string> unusable_server_hosts(const Json& document) {
  std::unordered_set<std::string> unusable;
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return unusable;
  const DocumentRouting routing(document);
  const std::vector<bool> usable = routing.usable_outbounds();
  std::unordered_set<std::string> used;
  for (std::size_t index = 0; index < outbounds->size(); ++index) {
    if (!routing.is_server(index)) continue;
    auto endpoint = outbound_endpoint(outbounds->at(index));
    if (!endpoint) continue;
    (usable[index] ? used : unusable).insert(std::move(endpoint->host));
  }
  for (const std::string& host : used) unusable.erase(host);
  return unusable;
}

std::vector<std::string> usable_download_leg_hosts(const Json& document) {
  std::vector<std::string> hosts;
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return hosts;
  const DocumentRouting routing(document);
  const std::vector<bool> usable = routing.usable_outbounds();
  const LegVisit collect = [&](Json& leg, const std::string&) -> Result<LegChoice> {
    if (auto host = download_leg_host(leg)) hosts.push_back(std::move(*host));
    return LegChoice::Keep;
  };
  for (std::size_t index = 0; index < outbounds->size(); ++index) {
    if (!usable[index] || !routing.is_server(index)) continue;
    for (const std::string& key : field_keys(outbounds->at(index), "streamSettings")) {
      // The walk takes stream settings it may change; this one only reads.
      Json stream = outbounds->at(index).at(key);
      (void)visit_stream_legs(stream, "", collect);
    }
  }
  return hosts;
}

}  // namespace vpn_core
