/*
 * Swaps each server outbound at a skipped host for a bare blackhole in place, so that its position
 * in the list does not change.
 */
#include "core/connection/outside_document/skipped_servers.h"

#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/provider_outbounds.h"

namespace vpn_core {

void block_skipped_servers(Json& document, const SkippedServers& skipped) {
  if (skipped.empty()) return;
  Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return;
  for (Json& outbound : *outbounds) {
    if (!is_server_outbound(outbound)) continue;
    const auto endpoint = outbound_endpoint(outbound);
    if (!endpoint || !skipped.contains(endpoint->host)) continue;
    Json blackhole = {{"protocol", "blackhole"}};
    // Must come before the assignment below, which discards everything else the old outbound held.
    for (const std::string& key : field_keys(outbound, "tag")) blackhole[key] = std::move(outbound[key]);
    outbound = std::move(blackhole);
  }
}

}  // namespace vpn_core
