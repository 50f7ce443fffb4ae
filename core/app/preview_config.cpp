#include "core/app/preview_config.h"

#include "core/base/ip_address.h"
#include "core/base/result.h"
#include "core/connection/outside_document/provider_outbounds.h"
#include "core/connection/outside_document/usable_servers.h"
#include "core/connection/singbox_config.h"
#include "core/connection/xray_config.h"

namespace vpn_core {

OrderedJson config_preview_to_json(const ConfigPreview& preview) {
  OrderedJson out = OrderedJson::object();
  out["xray"] = preview.xray;
  out["singbox"] = preview.singbox ? OrderedJson(*preview.singbox) : OrderedJson(nullptr);
  return out;
}

Result<ConfigPreview> preview_config(App& app, const std::optional<Uuid>& id) {
  // One lock after the other, each only for a copy.
  TRY_ASSIGN(const Profile profile, find_profile(*app.store_lock.lock(), id));
  const AppSettings settings = app.settings_lock.copy();
  const CoreSettings core = core_settings(settings, app.own_exe_names);

  TRY_ASSIGN(const Json xray, build_xray_config(profile, core, ResolvedHosts{}));
  ConfigPreview reply{to_pretty_json(xray), std::nullopt};
  if (settings.mode == ConnectionMode::Tun) {
    ServerAddresses servers;
    TRY_ASSIGN(const std::vector<ServerEndpoint> endpoints, server_endpoints(profile));
    // As connecting does: only the servers the document can use go around the tunnel, and their download legs.
    UsableServers usable = usable_servers(xray);
    for (const ServerEndpoint& endpoint : endpoints) {
      if (!parse_ip_literal(endpoint.host) && !usable.unusable_hosts.contains(endpoint.host)) {
        servers.names.push_back(endpoint.host);
      }
    }
    for (std::string& leg : usable.leg_hosts) {
      if (!parse_ip_literal(leg)) servers.names.push_back(std::move(leg));
    }
    TRY_ASSIGN(const Json singbox, build_singbox_config(core, servers));
    reply.singbox = to_pretty_json(singbox);
  }
  return reply;
}

}  // namespace vpn_core
