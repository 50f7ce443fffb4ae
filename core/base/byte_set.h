#pragma once
// Sets of bytes as 256-entry tables, and a quick test of a whole text against one: the scanners of outside input
// ask "is any byte of this text one of these?" far more often than "which one, and where?".

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vpn_core {

// Nonzero for the members.
using ByteSet = std::array<std::uint8_t, 256>;

// The set of the given bytes.
constexpr ByteSet byte_set_of(std::string_view members) {
  ByteSet set{};
  for (const char c : members) set[static_cast<unsigned char>(c)] = 1;
  return set;
}

// The bytes of `set` that are not in `removed`, and those of either set.
constexpr ByteSet byte_set_without(ByteSet set, const ByteSet& removed) {
  for (std::size_t i = 0; i < set.size(); ++i) set[i] = removed[i] != 0 ? 0 : set[i];
  return set;
}
constexpr ByteSet byte_set_union(ByteSet set, const ByteSet& added) {
  for (std::size_t i = 0; i < set.size(); ++i) set[i] = set[i] | added[i];
  return set;
}

// True when some byte of the text is in the set. Eight bytes a step without a branch between them, which is several
// times quicker on texts of a few hundred bytes than stopping at the first member.
inline bool contains_any(std::string_view text, const ByteSet& set) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  for (; left >= 8; left -= 8, at += 8) {
    if ((set[at[0]] | set[at[1]] | set[at[2]] | set[at[3]] | set[at[4]] | set[at[5]] | set[at[6]] | set[at[7]]) != 0) {
      return true;
    }
  }
  std::uint8_t found = 0;
  for (; left > 0; --left, ++at) found |= set[*at];
  return found != 0;
}

// The OR of the entries of all bytes of the text, for tables whose entries are bit marks; the same eight-byte steps.
inline std::uint8_t combined_marks(std::string_view text, const ByteSet& marks) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  std::uint8_t combined = 0;
  for (; left >= 8; left -= 8, at += 8) {
    combined |= static_cast<std::uint8_t>(marks[at[0]] | marks[at[1]] | marks[at[2]] | marks[at[3]] | marks[at[4]] |
                                          marks[at[5]] | marks[at[6]] | marks[at[7]]);
  }
  for (; left > 0; --left, ++at) combined |= marks[*at];
  return combined;
}

}  // namespace vpn_core
