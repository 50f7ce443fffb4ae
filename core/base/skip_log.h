#pragma once
// The log of the pieces of outside input a reader skips (lines of a subscription, elements of a JSON document):
// the first few one by one, the rest only counted, in one record at the end, so that an input of a million
// unreadable lines neither floods the diagnostic log nor slows its reader down.
//
//   SkipLog skips("vpn_core::subscription", "строки подписки пропущены");
//   for (...) if (skips.count_one()) log::target("vpn_core::subscription")->warn("строка подписки пропущена ...");
//   skips.log_the_rest();

#include <cstdint>
#include <string>
#include <string_view>

namespace vpn_core {

class SkipLog {
 public:
  static constexpr std::uint64_t kListed = 10;

  // `summary`: the message of the closing record, which carries the fields skipped (all of them) and listed.
  SkipLog(std::string_view target, std::string_view summary) : target_(target), summary_(summary) {}

  // Counts one skipped piece; true while it is one of the first kListed, which the caller logs itself.
  bool count_one() { return ++count_ <= kListed; }

  // One warning "<summary> skipped=<count> listed=<kListed>" when more than kListed were skipped, else nothing.
  void log_the_rest() const;

 private:
  std::string target_;
  std::string summary_;
  std::uint64_t count_ = 0;
};

}  // namespace vpn_core
