/*
 * Filters the mask lists of a stream by fixed lists of allowed types, one for TCP and one for UDP.
 * A type on neither list is removed, so a mask the program does not know never passes by default.
 * The lists are not interchangeable: "noise" passes under "udp" and is removed under "tcp".
 */
#include "core/connection/outside_document/final_masks.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/base/go_json_keys.h"

namespace vpn_core {
namespace {

constexpr std::string_view kTcpWireMasks[] = {"header-custom", "fragment", "sudoku", "xmc"};
constexpr std::string_view kUdpWireMasks[] = {"header-custom", "mkcp-legacy", "noise", "salamander", "sudoku"};

// An object may hold "type" in several spellings, so each one must be a text on the list: "noise"
// beside a "Type" of another word fails. The check for no keys is needed because all_of is true
// for an empty range.
bool is_wire_mask(const Json& mask, std::span<const std::string_view> types) {
  const std::vector<std::string> keys = field_keys(mask, "type");
  return !keys.empty() && std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
    const Json& type = mask.at(key);
    return type.is_string() && std::any_of(types.begin(), types.end(), [&](std::string_view word) {
             return lowers_to(type.get_ref<const std::string&>(), word);
           });
  });
}

void keep_masks(Json& masks, std::span<const std::string_view> types, const std::string& place, RemovedKeys& removed) {
  if (!masks.is_array()) return;
  Json kept = Json::array();
  for (std::size_t index = 0; index < masks.size(); ++index) {
    if (is_wire_mask(masks[index], types)) {
      kept.push_back(std::move(masks[index]));
    } else {
      removed.add(element_place(place, index));
    }
  }
  masks = std::move(kept);
}

}  // namespace

void keep_wire_masks(Json& finalmask, std::string_view place, RemovedKeys& removed) {
  if (!finalmask.is_object()) return;
  for (const std::string& key : field_keys(finalmask, "tcp")) {
    keep_masks(finalmask[key], kTcpWireMasks, member_place(place, key), removed);
  }
  for (const std::string& key : field_keys(finalmask, "udp")) {
    keep_masks(finalmask[key], kUdpWireMasks, member_place(place, key), removed);
  }
}

}  // namespace vpn_core
