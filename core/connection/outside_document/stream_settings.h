#pragma once
// An outbound's stream settings from outside (a provider's, or a share link's XHTTP extra) as they may reach the
// core: no file of the user's machine (file_options.h), only the socket options that shape the socket
// (socket_options.h), only the masks that change the bytes on the wire (final_masks.h), ECH settings that ask for
// the configuration nowhere but at a public address, with the same socket options (ech_settings.h), and XHTTP
// download legs that are servers like the main one (download_legs.h). The same holds in every leg, which is a stream of
// its own.

#include <string_view>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// Removes what may not reach the core, naming it by place in `removed`, and removes legs without an address;
// refuses a leg at the user's machine or network (refuse_local_leg).
Result<void> keep_known_stream_settings(Json& stream, std::string_view place, RemovedKeys& removed);

// The same for XHTTP settings, which a link's extra is.
Result<void> keep_known_xhttp_settings(Json& xhttp, std::string_view place, RemovedKeys& removed);

}  // namespace vpn_core
