#include "core/base/go_regexp.h"

#include <re2/re2.h>

namespace vpn_core {

std::optional<GoRegexp> GoRegexp::compile(std::string_view pattern) {
  RE2::Options options;
  // Go's syntax: UTF-8, Perl's classes and word boundaries, "." without a line break; no error goes to stderr.
  options.set_log_errors(false);
  auto compiled = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!compiled->ok()) return std::nullopt;
  return GoRegexp(std::move(compiled));
}

bool GoRegexp::found_in(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled_);
}

}  // namespace vpn_core
