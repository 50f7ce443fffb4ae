/*
 * Parses a version by cutting pieces off its end, build metadata first, then the pre-release,
 * until three numbers remain, and orders two parsed versions. Build metadata is checked but not
 * stored, so versions that differ only there compare as equal. The comparison relies on the parser
 * having refused leading zeros, so a SemanticVersion filled by hand must keep that rule too.
 */
#include "desktop/update/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace orvane {
namespace {

constexpr std::size_t kMaxVersionLength = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

// "0" passes and "01" does not. A number beyond 64 bits, such as 18446744073709551616, makes
// from_chars report an error and is refused rather than wrapped.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits at dots; nullopt when any identifier is empty, has another character or, where numeric ones must not,
// has a leading zero.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_without_zeros) {
  std::vector<std::string> identifiers;
  for (;;) {
    const auto dot = text.find('.');
    // Without a dot, find gives npos and substr takes all that is left. In "rc." the text after
    // the dot is empty, so the next round refuses it.
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char)) return std::nullopt;
    // With the flag set "01" is refused, but "0" and "01a" pass; build metadata is read without
    // it, so "001" is allowed there.
    if (numeric_without_zeros && all_digits(identifier) && identifier.size() > 1 && identifier.front() == '0') {
      return std::nullopt;
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers stay text, so they may exceed 64 bits: "9" is below "10" because it is
// shorter, and "12" is below "13" by plain text order at equal length.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a <=> b;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.size() > kMaxVersionLength) return std::nullopt;
  // The plus is cut before the dash is sought, since metadata may hold dashes: "1.0.0+a-b" has no
  // pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!parse_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first dash separates; later ones belong to identifiers, so "1.0.0-a-b" has the single
  // identifier "a-b".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto prerelease = parse_identifiers(text.substr(dash + 1), true);
    if (!prerelease) return std::nullopt;
    version.prerelease = std::move(*prerelease);
    text = text.substr(0, dash);
  }
  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
    return order;
  }
  if (a.prerelease.empty() != b.prerelease.empty()) {
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order;
  }
  // All shared identifiers are equal here, so the count decides: "alpha" is below "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace orvane
