/*
 * Picks the route for one subscription download: the tunnel's local proxy first while connected,
 * otherwise or after a network failure the given direct client.
 */
#include "core/import/subscription_fetch.h"

#include "core/base/log.h"

namespace vpn_core {

Result<DownloadedSubscription> fetch_subscription(const HttpClient& direct, const Status& status,
                                                  const DeviceIdentity& identity, std::string_view address,
                                                  bool provider_configs) {
  if (status.state.kind == ConnectionState::Kind::Connected) {
    if (auto tunnel = build_http_client(status.http_port)) {
      auto downloaded = download_subscription(*tunnel, identity, address, provider_configs);
      // An answer from the panel, such as a 404, is final, since the direct route would ask the
      // same panel again.
      if (downloaded || !downloaded.error().is<errors::Network>()) return downloaded;
      log::target("vpn_core::app")
          ->info("подписка через туннель не загрузилась, пробуем напрямую reason={}", downloaded.error().message());
    }
  }
  return download_subscription(direct, identity, address, provider_configs);
}

}  // namespace vpn_core
