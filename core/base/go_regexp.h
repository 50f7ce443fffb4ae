#pragma once
// Patterns of Go's regexp package, which the cores use for "regexp:" domain rules and hosts keys. Read with RE2,
// whose syntax Go's package follows, and matched in time linear in the text, so a pattern from outside cannot stall
// the program.

#include <memory>
#include <optional>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vpn_core {

class GoRegexp {
 public:
  // None for a pattern Go's regexp.Compile would refuse, or one too large to compile within RE2's memory budget.
  static std::optional<GoRegexp> compile(std::string_view pattern);

  // Whether the pattern matches somewhere in the text, as Go's MatchString does.
  bool found_in(std::string_view text) const;

 private:
  explicit GoRegexp(std::shared_ptr<const re2::RE2> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const re2::RE2> compiled_;
};

}  // namespace vpn_core
