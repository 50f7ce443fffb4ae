#pragma once
// Go's regular expressions (RE2 reads Go's regexp syntax and matches in linear time, so a hostile pattern cannot
// stall the program).

#include <memory>
#include <optional>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vpn_core {

// A pattern of Go's regexp package, matched as Go's MatchString matches: anywhere in the text.
class GoRegexp {
 public:
  // None for a pattern Go's regexp.Compile would refuse (or one too large to compile safely).
  static std::optional<GoRegexp> compile(std::string_view pattern);
  // Whether the pattern matches somewhere in the text.
  bool found_in(std::string_view text) const;

 private:
  explicit GoRegexp(std::shared_ptr<const re2::RE2> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const re2::RE2> compiled_;
};

}  // namespace vpn_core
