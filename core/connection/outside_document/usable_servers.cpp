#include "core/connection/outside_document/usable_servers.h"

#include <functional>

#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/document_routing.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/provider_outbounds.h"

namespace vpn_core {
namespace {

// Calls the visit with each server outbound of the document and whether a request can use it.
void for_each_server(const Json& document, const std::function<void(const Json& outbound, bool usable)>& visit) {
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return;
  const DocumentRouting routing(document);
  const std::vector<bool> usable = routing.usable_outbounds();
  for (std::size_t index = 0; index < outbounds->size(); ++index) {
    if (routing.is_server(index)) visit(outbounds->at(index), usable[index]);
  }
}

}  // namespace

std::unordered_set<std::string> unusable_server_hosts(const Json& document) {
  std::unordered_set<std::string> unusable;
  std::unordered_set<std::string> used;
  for_each_server(document, [&](const Json& outbound, bool usable) {
    auto endpoint = outbound_endpoint(outbound);
    if (endpoint) (usable ? used : unusable).insert(std::move(endpoint->host));
  });
  for (const std::string& host : used) unusable.erase(host);
  return unusable;
}

std::vector<std::string> usable_download_leg_hosts(const Json& document) {
  std::vector<std::string> hosts;
  const LegVisit collect = [&](Json& leg, const std::string&) -> Result<LegChoice> {
    if (auto host = download_leg_host(leg)) hosts.push_back(std::move(*host));
    return LegChoice::Keep;
  };
  for_each_server(document, [&](const Json& outbound, bool usable) {
    if (!usable) return;
    for (const std::string& key : field_keys(outbound, "streamSettings")) {
      // The walk takes stream settings it may change; this one only reads.
      Json stream = outbound.at(key);
      (void)visit_stream_legs(stream, "", collect);
    }
  });
  return hosts;
}

}  // namespace vpn_core
