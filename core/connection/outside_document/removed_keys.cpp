#include "core/connection/outside_document/removed_keys.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/log.h"
#include "core/connection/xray_parts.h"

namespace vpn_core {

std::string member_place(std::string_view parent, std::string_view key) {
  return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}

std::string element_place(std::string_view parent, std::size_t index) { return fmt::format("{}[{}]", parent, index); }

void RemovedKeys::add_members(std::string_view parent, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) add(member_place(parent, key));
}

void RemovedKeys::log(std::string_view document) const {
  if (places_.empty()) return;
  log::target(kXrayConfigLogTarget)->warn("{}: удалены ключи {}", document, fmt::join(places_, ", "));
}

}  // namespace vpn_core
