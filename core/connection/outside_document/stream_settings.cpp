/*
 * Filters stream settings, or bare XHTTP settings, that come from outside, editing them in place.
 * File options go first, then the options of the stream object itself, and last a walk over the
 * download legs applies the same option filter to each leg it keeps. A refused leg ends the work
 * with an error, while other unwanted parts are removed and recorded.
 */
#include "core/connection/outside_document/stream_settings.h"

#include <string>

#include "core/base/go_json_keys.h"
#include "core/base/log.h"
#include "core/base/result.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/ech_settings.h"
#include "core/connection/outside_document/file_options.h"
#include "core/connection/outside_document/final_masks.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/outside_document/socket_options.h"
#include "core/connection/xray_parts.h"

namespace vpn_core {
namespace {

// The options of one stream object itself; its legs are visited apart.
void keep_known_options(Json& stream, std::string_view place, RemovedKeys& removed) {
  // Each option group is filtered under every spelling of its key that is present, so a second
  // spelling cannot carry unfiltered options along.
  if (!stream.is_object()) return;
  for (const std::string& key : field_keys(stream, "sockopt")) {
    keep_known_socket_options(stream[key], member_place(place, key), removed);
  }
  for (const std::string& key : field_keys(stream, "finalmask")) {
    keep_wire_masks(stream[key], member_place(place, key), removed);
  }
  for (const std::string& key : field_keys(stream, "tlsSettings")) {
    keep_known_ech_settings(stream[key], member_place(place, key), removed);
  }
}

// The visitor holds `removed` by reference, so it must not outlive the call that made it.
LegVisit keep_known_legs(RemovedKeys& removed) {
  return [&removed](Json& leg, const std::string& place) -> Result<LegChoice> {
    // A leg has three outcomes: without a readable host it is removed and recorded, at a refused
    // host the error stops the whole walk, and otherwise it is filtered and kept.
    const auto host = download_leg_host(leg);
    if (!host) {
      removed.add(place);
      return LegChoice::Remove;
    }
    TRY(refuse_local_leg(*host));
    keep_known_options(leg, place, removed);
    return LegChoice::Keep;
  };
}

}  // namespace

Result<void> keep_known_stream_settings(Json& stream, std::string_view place, RemovedKeys& removed) {
  drop_file_options(stream, place, removed);
  keep_known_options(stream, place, removed);
  return visit_stream_legs(stream, place, keep_known_legs(removed));
}

// Has no step for the stream's own options, because XHTTP settings sit below the stream object;
// those options matter again only inside the legs.
Result<void> keep_known_xhttp_settings(Json& xhttp, std::string_view place, RemovedKeys& removed) {
  drop_file_options(xhttp, place, removed);
  return visit_xhttp_legs(xhttp, place, keep_known_legs(removed));
}

// The core reads the extra as a whole XHTTP settings object, with download settings that are whole stream settings
// of their own: it keeps what stream settings from outside keep.
Result<std::optional<Json>> link_xhttp_extra(const std::string& text) {
  // Text that is not a JSON object costs only a warning and gives an empty optional, so the caller
  // can go on without it. A refused leg inside a valid object gives an error instead.
  auto parsed = parse_json(text);
  if (parsed && parsed->is_object()) {
    RemovedKeys removed;
    TRY(keep_known_xhttp_settings(*parsed, "", removed));
    removed.log("параметр extra для XHTTP");
    return std::optional<Json>(std::move(*parsed));
  }
  log::target(kXrayConfigLogTarget)->warn("параметр extra для XHTTP не является JSON-объектом и пропущен");
  return std::optional<Json>();
}

}  // namespace vpn_core
