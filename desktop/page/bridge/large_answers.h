#pragma once
// Answers too large for the page's channel, kept for the page to fetch from its own scheme instead. The channel
// copies and escapes every payload several times on the GUI thread; a kept answer's bytes are made on the thread
// that produced the answer and read by the web engine's network thread, so the GUI thread only passes a token on.
// Each answer is kept under a fresh random token, handed out once and then forgotten. One that is never fetched
// (the page was reloaded meanwhile) is dropped once it is older than the keeping time, the next time the store is
// used, so that memory does not grow.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

// Answers of more than this many bytes of JSON take the fetch road; smaller ones cost the channel little.
inline constexpr std::size_t large_answer_bytes = 64 * 1024;
// The page fetches a kept answer from this path of its own origin, followed by the token.
inline constexpr std::string_view large_answer_path = "/answer/";

class LargeAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LargeAnswers(Clock::duration keep_for = std::chrono::minutes(2));

  // Keeps the body and gives the token to fetch it by: 32 hexadecimal digits from the system's random source.
  // Callable from any thread.
  std::string keep(std::string body, Clock::time_point now = Clock::now());
  // The body kept under `token`, which is forgotten with it; nothing for a token that is unknown, already taken
  // or expired. Callable from any thread.
  std::optional<std::string> take(std::string_view token, Clock::time_point now = Clock::now());

  // The answers kept and not yet taken or dropped.
  std::size_t size() const;

 private:
  struct Kept {
    std::string body;
    Clock::time_point since;
  };
  // With `mutex_` held.
  void drop_expired(Clock::time_point now);

  const Clock::duration keep_for_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace orvane
