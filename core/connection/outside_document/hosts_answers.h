#pragma once
// The answers of a provider's dns.hosts that name the user's own network (private, shared, link-local, unique-local,
// multicast and broadcast ranges): a provider has no reason to send a name to the user's router, and the final rule
// of a freedom outbound (final_rules.h) blocks only this computer. Answers at this computer itself stay: ad-blocking
// documents map names to 127.0.0.1 and 0.0.0.0, and the final rule refuses to dial them.

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// Removes such addresses, in every spelling of dns and hosts: a value that is one of them goes with its entry, a
// list loses them and goes when none is left. Each is named by its place in `removed`; names stay.
void drop_hosts_in_users_network(Json& document, RemovedKeys& removed);

}  // namespace vpn_core
