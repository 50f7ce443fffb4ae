#pragma once
// Versions as Semantic Versioning 2.0.0 writes and orders them: MAJOR.MINOR.PATCH, an optional pre-release after
// "-" and optional build metadata after "+", which takes no part in the order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The dot-separated pre-release identifiers; empty for a release.
  std::vector<std::string> prerelease;
};

// nullopt unless the whole text is a version: numbers without leading zeros, identifiers of ASCII letters, digits
// and "-" that are never empty, no white space, at most 128 bytes.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: the three numbers, then a pre-release before its release, then the identifiers one by one
// (numeric ones by value and below alphanumeric ones, others in ASCII order, a shorter list first).
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace orvane
