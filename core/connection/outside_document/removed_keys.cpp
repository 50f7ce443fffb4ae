#include "core/connection/outside_document/removed_keys.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <span>

#include "core/base/log.h"
#include "core/base/skip_log.h"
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
  const std::size_t listed = std::min<std::size_t>(places_.size(), SkipLog::kListed);
  const std::span first(places_.data(), listed);
  if (listed == places_.size()) {
    log::target(kXrayConfigLogTarget)->warn("{}: удалены ключи {}", document, fmt::join(first, ", "));
  } else {
    log::target(kXrayConfigLogTarget)
        ->warn("{}: удалены ключи {} и ещё {}", document, fmt::join(first, ", "), places_.size() - listed);
  }
}

}  // namespace vpn_core
