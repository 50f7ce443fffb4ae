#pragma once
// Downloading one subscription from its provider's panel: the request with the device identity headers panels
// expect, the panel's refusals in words the user can act on, the body read up to its size limit and turned into
// servers, and the probe for the panel's JSON variant of the subscription.
//
// Nothing here stores anything or takes a lock; the route (through the tunnel or direct) is chosen by
// download_by_route in subscription_route.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"
#include "core/import/subscription_headers.h"
#include "core/net/http_client.h"
#include "core/storage/device.h"
#include "core/storage/profile.h"
#include "core/storage/subscription.h"

namespace vpn_core {

// Each request, from connecting until the body has been read.
inline constexpr std::chrono::milliseconds kSubscriptionRequestLimit = std::chrono::seconds(30);
// A body of exactly this many bytes is read; one byte more is refused.
inline constexpr std::size_t kSubscriptionBodyLimit = 8 * 1024 * 1024;

struct SubscriptionResponse {
  SubscriptionMetadata metadata;
  std::string body;
};

struct DownloadedSubscription {
  // Always that of the first response, never of the JSON probe.
  SubscriptionMetadata metadata;
  std::vector<Profile> profiles;  // never empty
  std::uint64_t skipped = 0;
  // XrayJson when a profile carries a provider template.
  SubscriptionFormat format = SubscriptionFormat::Links;
  // The providerConfigs setting at the time of the download.
  bool json_probed = false;
};

// The GET of the address exactly as given, limited to kSubscriptionRequestLimit and kSubscriptionBodyLimit, with
// the headers accept, x-hwid, x-device-os, x-device-model and x-ver-os (left out without a Windows version), in
// this order; a stop request cancels it.
HttpRequest subscription_request(const DeviceIdentity& identity, std::string address, std::stop_token stop = {});

// One request. Failures: Network for the transport (describe_http_error) and for a body over the limit; Subscription
// for the device limit headers (checked first, on every answer) and for a status outside 200-299.
Result<SubscriptionResponse> request_subscription(const HttpClient& client, const DeviceIdentity& identity,
                                                  std::string_view address, std::stop_token stop = {});

// The address of the panel's JSON variant: the path without trailing "/" plus "/json", query and fragment kept.
// None for an address that is no http(s) URL, whose path is empty or "/", or that already ends in "/json" or
// "-json".
std::optional<std::string> json_probe_address(std::string_view address);

// Requests the address, reads the body (subscription_body.h) and, with provider_configs on and no template in
// the answer, asks for the JSON variant, which replaces the servers only when it brings provider templates; a
// failed probe is only logged. No server at all fails with the refusal of the body's one entry when it held one
// (and the panel sent no announce), else with Subscription "в подписке нет ни одного поддерживаемого сервера",
// with the skipped count and first reason and the provider's announce when there are any.
Result<DownloadedSubscription> download_subscription(const HttpClient& client, const DeviceIdentity& identity,
                                                     std::string_view address, bool provider_configs,
                                                     std::stop_token stop = {});

}  // namespace vpn_core
