/*
 * Builds one pair of a batch as a single line of text.
 */
#include "desktop/page/bridge/event_line.h"

#include <algorithm>
#include <cstddef>

#include "core/base/json.h"

namespace orvane {

std::string event_line(std::string_view name, std::string_view payload_json) {
  const std::string name_json = vpn_core::to_compact_json(vpn_core::Json(std::string(name)));
  std::string line;
  line.reserve(name_json.size() + payload_json.size() + 3);
  line.append("[").append(name_json).append(",");
  const std::size_t payload_at = line.size();
  line.append(payload_json);
  // Starts at the payload: the name is already a JSON string, in which a line break is escaped as
  // a backslash and an n.
  std::replace(line.begin() + static_cast<std::ptrdiff_t>(payload_at), line.end(), '\n', '\t');
  line.append("]");
  return line;
}

}  // namespace orvane
