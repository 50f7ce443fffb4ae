#pragma once
// The checks a profile passes before it is used, and the bounded host lookup before a server is dialled.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/ip_address.h"
#include "core/storage/profile.h"

namespace vpn_core {

// Refuses a profile that the Xray core cannot or must not run: ProfileParse for a server name that cannot be
// dialled (dialled_host), else UnusableProfile. A profile with a template always passes.
Result<void> validate_profile_for_xray(const Profile& profile);

// True for private IPv4/IPv6 ranges and for names whose last label is a local-network word.
bool is_private_address(std::string_view address);

// The system resolver, or a stand-in in tests: numeric addresses in answer order, or the resolver's error text.
using HostResolver =
    std::function<std::expected<std::vector<std::string>, std::string>(const std::string& host, std::uint16_t port)>;

HostResolver system_resolver();

// Distinct addresses of the host in answer order; an address literal yields itself without a lookup. Failure
// texts: "DNS не ответил вовремя", "DNS не вернул ни одного адреса", or the resolver's own text.
std::expected<std::vector<IpAddress>, std::string> lookup_server_addresses(const std::string& host, std::uint16_t port,
                                                                           std::chrono::milliseconds time_limit,
                                                                           const HostResolver& resolver);

// The first IPv4 address of the list, or its first address when it holds none.
const IpAddress& preferred_address(const std::vector<IpAddress>& addresses);

}  // namespace vpn_core
