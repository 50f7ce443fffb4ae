#pragma once
// A stream's "finalmask": lists of typed masks ({"type", "settings"}) that the core applies to its TCP ("tcp") and
// UDP ("udp") traffic. Only the masks that change the bytes on the wire reach the core; others open sockets of
// their own (raw ICMP), post to an address of the document's choosing, or tunnel through resolvers it names.

#include <string_view>

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// In every spelling of "tcp" and "udp", keeps the masks whose type (every spelling of "type", lowered as the core
// lowers it) is one of that list's wire masks: tcp header-custom, fragment, sudoku and xmc; udp header-custom,
// mkcp-legacy, noise, salamander and sudoku. Other keys of the value, and values of another kind, are left to the
// core. `place` names the value in `removed`.
void keep_wire_masks(Json& finalmask, std::string_view place, RemovedKeys& removed);

}  // namespace vpn_core
