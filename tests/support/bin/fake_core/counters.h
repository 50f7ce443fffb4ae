#pragma once
// The relayed byte counts, reported by the metrics listener as the first outbound's traffic.

#include <cstdint>

namespace fake_core {

void add_uplink(std::uint64_t bytes);
void add_downlink(std::uint64_t bytes);
std::uint64_t uplink_total();
std::uint64_t downlink_total();

}  // namespace fake_core
