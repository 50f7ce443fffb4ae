#pragma once
// The outbounds that observatory and burstObservatory probe: those their "subjectSelector" takes, by tag prefix. A
// probe through an outbound that is no server (freedom, loopback, blackhole, dns) is dialled from the user's
// machine, with no user action, so only server outbounds stay subjects.

#include "core/base/json.h"
#include "core/connection/outside_document/document_routing.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// In every spelling of both sections and of the key: a selector that takes any outbound but a server is replaced by
// the exact tags of the server outbounds it took whose own tag takes servers alone, and named in `removed`; with no
// such tag it is only removed. Selectors that take servers alone, or nothing, stay.
void keep_server_subjects(Json& document, const DocumentRouting& routing, RemovedKeys& removed);

}  // namespace vpn_core
