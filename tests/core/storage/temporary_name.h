#pragma once
// Whether a file name is one of the atomic writer's temporary names for a target: ".<target>.<32 hex>.tmp".

#include <algorithm>
#include <string_view>

namespace vpn_core {

inline bool is_temporary_name(std::string_view name, std::string_view target) {
  const std::size_t prefix = target.size() + 2;
  if (name.size() != prefix + 32 + 4 || name[0] != '.' || name.substr(1, target.size()) != target ||
      name[prefix - 1] != '.' || !name.ends_with(".tmp")) {
    return false;
  }
  const std::string_view digits = name.substr(prefix, 32);
  return std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace vpn_core
