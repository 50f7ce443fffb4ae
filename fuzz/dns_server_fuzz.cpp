// DNS addresses typed by the user: any text gives a server or one of the fixed sentences, never a crash, and a
// server always satisfies the invariants the documents rely on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/storage/dns_server.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto server = vpn_core::parse_dns_server(text);
  if (!server) {
    if (server.error().empty()) std::abort();
    return 0;
  }
  const std::string& host = vpn_core::dns_server_host(*server);
  if (host.empty() || host.front() == '[' || host.back() == ']') std::abort();
  for (const char c : host) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    if (!allowed) std::abort();
  }
  if (const auto* https = std::get_if<vpn_core::DnsHttps>(&*server)) {
    if (!https->path.starts_with('/') || https->path.find_first_of("?#") != std::string::npos) std::abort();
  }
  (void)vpn_core::dns_server_is_ip(*server);
  return 0;
}
