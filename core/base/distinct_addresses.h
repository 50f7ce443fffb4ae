#pragma once
// IP addresses kept once each, in the order they first came, in time that grows with their number.

#include <vector>

#include "core/base/ip_address.h"

namespace vpn_core {

// Removes every address that an earlier one equals.
void drop_repeated_addresses(std::vector<IpAddress>& addresses);

}  // namespace vpn_core
