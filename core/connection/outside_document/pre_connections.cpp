/*
 * Strips one key from the places in a VLESS outbound where the core would read it, going from the
 * settings to each listed server and on to its users. The same walk builds the place text along
 * the way, so a removal deep inside is reported with its full path, such as
 * "outbounds[0].settings.vnext[0].users[1]".
 */
#include "core/connection/outside_document/pre_connections.h"

#include <string>

#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/outbound_protocol.h"

namespace vpn_core {
namespace {

// The erase returns the spellings it took out, and each is reported under the object that held it.
void drop_testpre(Json& value, const std::string& place, RemovedKeys& removed) {
  if (value.is_object()) removed.add_members(place, erase_field(value, "testpre"));
}

// Calls visit with every element of every spelling of the field that is an array, and its place.
template <typename Visit>
void for_each_listed(Json& object, std::string_view field, const std::string& place, Visit visit) {
  for (const std::string& key : field_keys(object, field)) {
    Json& list = object[key];
    if (!list.is_array()) continue;
    for (std::size_t index = 0; index < list.size(); ++index) {
      visit(list[index], element_place(member_place(place, key), index));
    }
  }
}

}  // namespace

void drop_pre_connections(Json& outbound, std::string_view place, RemovedKeys& removed) {
  // For another protocol the key is left alone, as is an outbound whose protocol can't be read.
  if (!is_outbound_of(outbound, OutboundProtocol::Vless)) return;
  for (const std::string& key : field_keys(outbound, "settings")) {
    Json& settings = outbound[key];
    const std::string settings_at = member_place(place, key);
    drop_testpre(settings, settings_at, removed);
    if (!settings.is_object()) continue;
    for_each_listed(settings, "vnext", settings_at, [&](Json& server, const std::string& server_at) {
      // The provider may list anything here, so an element that is no object is passed over before
      // its users are sought.
      if (!server.is_object()) return;
      for_each_listed(server, "users", server_at,
                      [&](Json& user, const std::string& user_at) { drop_testpre(user, user_at, removed); });
    });
  }
}

}  // namespace vpn_core
