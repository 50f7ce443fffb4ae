#pragma once
// The checks a profile passes before it is used, and the bounded host lookup before a server is dialled.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/base/clock.h"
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

using LookupAnswer = std::expected<std::vector<IpAddress>, std::string>;

// Distinct addresses of the host in answer order; an address literal yields itself without a lookup. Failure
// texts: "DNS не ответил вовремя", "DNS не вернул ни одного адреса", or the resolver's own text.
LookupAnswer lookup_server_addresses(const std::string& host, std::uint16_t port, std::chrono::milliseconds time_limit,
                                     const HostResolver& resolver);

struct HostLookup {
  std::string host;
  std::uint16_t port = 0;
};

// How many lookups of one call are in progress at the same time; the others wait for one of them to end.
inline constexpr std::size_t kLookupsAtOnce = 32;

// Every host at once under one time limit for them all, so the call returns within the limit whatever their
// number. The answers are in the order of the lookups, each as lookup_server_addresses gives it; a lookup that
// has not answered (or not even begun) when the limit passes fails with "DNS не ответил вовремя". A fault of the
// resolver is thrown here, the first in lookup order among those that answered in time.
std::vector<LookupAnswer> lookup_server_addresses_all(const std::vector<HostLookup>& lookups,
                                                      std::chrono::milliseconds time_limit,
                                                      const HostResolver& resolver, Clock& clock = steady_clock());

// The first IPv4 address of the list, or its first address when it holds none.
const IpAddress& preferred_address(const std::vector<IpAddress>& addresses);

}  // namespace vpn_core
