#pragma once
// Options of Xray's stream settings that name a file of the user's machine. A document from outside (a provider's
// configuration, a share link's XHTTP extra) must not name one: the cores may run with administrator rights, and
// "masterKeyLog" writes the TLS secrets of the user's traffic to its file.

#include <string_view>

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// Removes, at any depth of the value (a stream settings object, or an XHTTP extra with its download settings and
// theirs), every "masterKeyLog" and every "certificates" entry given by file ("certificateFile", "keyFile"), in any
// spelling the core reads. Inline certificates ("certificate", "key") stay. `place` names the value in `removed`.
void drop_file_options(Json& value, std::string_view place, RemovedKeys& removed);

}  // namespace vpn_core
