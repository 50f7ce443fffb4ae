/*
 * Drops repeats in place: each address is offered to a hash set, and one the set already holds is
 * squeezed out of the vector.
 */
#include "core/base/distinct_addresses.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_set>
#include <variant>

namespace vpn_core {

void drop_repeated_addresses(std::vector<IpAddress>& addresses) {
  struct AddressHash {
    std::size_t operator()(const IpAddress& address) const {
      // Seeding with the variant's index makes the address kind part of the hash. A collision
      // costs only time, as the set still compares for equality.
      std::uint64_t hash = address.index();
      auto mix = [&](std::uint64_t part) { hash = (hash ^ part) * 0x100000001b3ULL; };
      std::visit(
          [&](const auto& ip) {
            if constexpr (std::is_same_v<std::decay_t<decltype(ip)>, Ipv4>) {
              for (const std::uint8_t octet : ip.octets) mix(octet);
            } else {
              for (const std::uint16_t segment : ip.segments) mix(segment);
            }
          },
          address);
      return std::hash<std::uint64_t>{}(hash);
    }
  };

  std::unordered_set<IpAddress, AddressHash> seen;
  seen.reserve(addresses.size());
  // The set is captured by reference, so copies the algorithm makes of the lambda share it.
  const auto end = std::remove_if(addresses.begin(), addresses.end(),
                                  [&](const IpAddress& address) { return !seen.insert(address).second; });
  addresses.erase(end, addresses.end());
}

}  // namespace vpn_core
