/*
 * Holds bodies in a map under random tokens until each is taken or expires. There is no timer:
 * keep and take sweep out old entries themselves, under the mutex that guards the map.
 */
#include "desktop/page/bridge/large_answers.h"

#include <array>
#include <cstdint>
#include <utility>

#include "core/base/hex.h"
#include "core/base/log.h"
#include "platform/random.h"

namespace orvane {
namespace {

std::string fresh_token() {
  std::array<std::byte, 16> bytes{};
  platform::fill_random(bytes);
  std::string token;
  token.reserve(bytes.size() * 2);
  for (std::byte byte : bytes) vpn_core::append_hex_byte(token, static_cast<std::uint8_t>(byte));
  return token;
}

}  // namespace

LargeAnswers::LargeAnswers(Clock::duration keep_for) : keep_for_(keep_for) {}

std::string LargeAnswers::keep(std::string body, Clock::time_point now) {
  std::string token = fresh_token();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  kept_.insert_or_assign(token, Kept{std::move(body), now});
  return token;
}

std::optional<std::string> LargeAnswers::take(std::string_view token, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Sweeping before the lookup makes an expired token unknown even when nothing has used the store
  // since it ran out.
  drop_expired(now);
  const auto found = kept_.find(std::string(token));
  if (found == kept_.end()) return std::nullopt;
  // Moved out first, because erasing the entry destroys its body.
  std::string body = std::move(found->second.body);
  kept_.erase(found);
  return body;
}

// Does not sweep, so expired answers still count until the next keep or take.
std::size_t LargeAnswers::size() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

void LargeAnswers::drop_expired(Clock::time_point now) {
  std::size_t dropped = 0;
  std::size_t bytes = 0;
  std::erase_if(kept_, [&](const auto& entry) {
    // An age equal to the keeping time is already too old: with two minutes, an answer stays at
    // 119 s and goes at 120 s.
    if (now - entry.second.since < keep_for_) return false;
    dropped += 1;
    bytes += entry.second.body.size();
    return true;
  });
  if (dropped > 0) {
    vpn_core::log::target("orvane_lib")
        ->warn("ответы не забраны страницей и удалены count={} bytes={}", dropped, bytes);
  }
}

}  // namespace orvane
