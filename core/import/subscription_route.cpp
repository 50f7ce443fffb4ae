#include "core/import/subscription_route.h"

#include "core/base/log.h"

namespace vpn_core {

Result<DownloadedSubscription> download_by_route(const HttpClient& direct,
                                                 std::optional<std::uint16_t> tunnel_http_port,
                                                 const DeviceIdentity& identity, std::string_view address,
                                                 bool provider_configs, std::stop_token stop) {
  if (tunnel_http_port) {
    if (auto tunnel = build_http_client(tunnel_http_port)) {
      auto downloaded = download_subscription(*tunnel, identity, address, provider_configs, stop);
      if (downloaded || !downloaded.error().is<errors::Network>() || stop.stop_requested()) return downloaded;
      log::target("vpn_core::app")
          ->info("подписка через туннель не загрузилась, пробуем напрямую reason={}", downloaded.error().message());
    }
  }
  return download_subscription(direct, identity, address, provider_configs, std::move(stop));
}

}  // namespace vpn_core
