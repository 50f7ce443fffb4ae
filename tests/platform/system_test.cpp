// Random bytes and the clock.

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/random.h"
#include "platform/wall_clock.h"

namespace platform_test {
namespace {

using namespace std::chrono_literals;

// True when every one of the 256 byte values occurs: for 64 KiB of random bytes a value is missing with a chance
// of about 10^-109.
bool every_byte_value_occurs(std::span<const std::byte> bytes) {
  std::bitset<256> seen;
  for (const std::byte byte : bytes) seen.set(std::to_integer<std::size_t>(byte));
  return seen.all();
}

TEST(RandomTest, FillsLargeBuffersWithFreshBytes) {
  std::vector<std::byte> first(64 * 1024);
  std::vector<std::byte> second(first.size());
  platform::fill_random(first);
  platform::fill_random(second);
  EXPECT_TRUE(every_byte_value_occurs(first));
  EXPECT_NE(first, second);
  platform::fill_random({});  // nothing to fill is no error
}

TEST(RandomTest, PooledBytesAreFreshAcrossCallsOfEverySize) {
  std::vector<std::byte> all;
  std::vector<std::array<std::byte, 16>> uuids(64);
  for (auto& uuid : uuids) platform::fill_random_pooled(uuid);
  for (std::size_t index = 1; index < uuids.size(); ++index) EXPECT_NE(uuids[index], uuids[index - 1]);
  for (std::size_t size = 1; size <= 64; ++size) {
    std::vector<std::byte> part(size);
    for (int round = 0; round < 32; ++round) {
      platform::fill_random_pooled(part);
      all.insert(all.end(), part.begin(), part.end());
    }
  }
  EXPECT_TRUE(every_byte_value_occurs(all));
}

TEST(ClockTest, UnixTimeAgreesWithTheStandardClock) {
  const auto before =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  const std::int64_t now = platform::unix_time_ms();
  const std::int64_t later = platform::unix_time_ms();
  EXPECT_LT(std::abs(now - before.count()), 60'000) << "the epoch or the unit is off";
  EXPECT_LE(now, later);
  EXPECT_GT(now, 1'700'000'000'000) << "after November 2023";
}

}  // namespace
}  // namespace platform_test
