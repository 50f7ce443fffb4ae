#pragma once
// A VLESS outbound's "testpre" keeps that many connections to the server open ahead of use, each redialled at once
// after an error: with a dial that fails at once every CPU of the machine spins. Documents from outside lose it.

#include <string_view>

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// Removes every spelling of "testpre" where the core reads it of a VLESS outbound: its settings and each user of
// each "vnext" entry. `place` names the outbound in `removed`.
void drop_pre_connections(Json& outbound, std::string_view place, RemovedKeys& removed);

}  // namespace vpn_core
