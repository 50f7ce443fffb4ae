#include "core/app/preview_config.h"

#include "core/base/result.h"
#include "core/connection/dial_targets.h"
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

  // As connecting writes it, without its lookups: the servers and legs whose addresses are known without one are
  // pinned as connecting pins them, and only those and the names it would look up go around the tunnel.
  // A document that refuses itself says more than the servers it reads.
  const auto targets = dial_targets(profile);
  TRY_ASSIGN(const Json xray, build_xray_config(profile, core, targets ? pinned_hosts(*targets) : ResolvedHosts{}));
  ConfigPreview reply{to_pretty_json(xray), std::nullopt};
  if (settings.mode == ConnectionMode::Tun) {
    if (!targets) return std::unexpected(targets.error());
    const ServerAddresses servers = around_the_tunnel(*targets, xray);
    TRY_ASSIGN(const Json singbox, build_singbox_config(core, servers));
    reply.singbox = to_pretty_json(singbox);
  }
  return reply;
}

}  // namespace vpn_core
