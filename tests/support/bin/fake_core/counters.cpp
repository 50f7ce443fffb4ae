/*
 * Keeps two process-wide byte totals as atomics, so that threads can add and read without a lock.
 */
#include "counters.h"

#include <atomic>

namespace fake_core {
namespace {
std::atomic<std::uint64_t> uplink{0};
std::atomic<std::uint64_t> downlink{0};
}  // namespace

void add_uplink(std::uint64_t bytes) { uplink += bytes; }
void add_downlink(std::uint64_t bytes) { downlink += bytes; }
std::uint64_t uplink_total() { return uplink.load(); }
std::uint64_t downlink_total() { return downlink.load(); }

}  // namespace fake_core
