// A provider's Xray document is outside input: whatever it holds, adapting it must not crash, the result must be
// an object whose only inbounds are ours on the loopback address, whose log is ours, which has no API, metrics or
// reverse section of the provider's in any spelling the core reads and whose outbounds name no file, and the outbound
// readers must hold up too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/connection/outside_document/outside_document.h"
#include "core/connection/outside_document/provider_outbounds.h"
#include "core/connection/xray_config.h"
#include "fuzz/fuzz_support.h"

// The build logs what it removes: the lines would flood the output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane_fuzz::turn_log_off();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto json = vpn_core::parse_json(text);
  if (!json) return 0;
  vpn_core::Profile profile;
  profile.template_ = std::move(*json);

  vpn_core::ResolvedHosts resolved;
  // A template's endpoints are read from it as they stand; only a profile's own address can be refused.
  // They refuse only a template that gives a key they read under two spellings, which the build refuses as well.
  auto endpoints = vpn_core::server_endpoints(profile);
  for (const auto& endpoint : endpoints.value_or(std::vector<vpn_core::ServerEndpoint>{})) {
    resolved.emplace(endpoint.host, vpn_core::Ipv4{{203, 0, 113, 1}});
  }
  vpn_core::CoreSettings settings;
  settings.log_level = "warning";
  settings.metrics_port = 10813;
  for (auto routing : {vpn_core::RoutingMode::Provider, vpn_core::RoutingMode::Global}) {
    settings.routing_mode = routing;
    auto document = vpn_core::build_xray_config(profile, settings, resolved);
    if (!endpoints && document) std::abort();
    if (!document) continue;
    if (!document->is_object()) std::abort();
    for (const char* removed : {"reverse", "api"}) {
      if (vpn_core::find_field(*document, removed)) std::abort();
    }
    for (const char* own : {"log", "inbounds", "metrics", "stats"}) {
      if (vpn_core::field_keys(*document, own) != std::vector<std::string>{own}) std::abort();
    }
    if (document->at("log") != vpn_core::xray_log(settings.log_level)) std::abort();
    orvane_fuzz::check_outbounds_name_no_file(*document);
    const auto& inbounds = document->at("inbounds");
    if (inbounds.size() != 2) std::abort();
    for (const auto& inbound : inbounds) {
      if (inbound.at("listen") != "127.0.0.1") std::abort();
    }
    (void)vpn_core::to_pretty_json(*document);
  }
  return 0;
}
