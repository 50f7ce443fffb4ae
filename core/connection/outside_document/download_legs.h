#pragma once
// XHTTP download legs. XHTTP settings (and their "extra", which the core reads as XHTTP settings of their own) may
// hold "downloadSettings": whole stream settings of their own, with an "address" and a "port", where the core dials
// the download half of every proxied connection, outside routing, with that stream's path and headers. A leg is a
// server like the main one: at a public address, or under a name that connecting looks up with the servers and pins
// in the document, never at the user's machine or network. A leg without an address makes the core panic.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/ip_address.h"
#include "core/base/json.h"
#include "core/connection/outside_document/provider_outbounds.h"
#include "core/connection/xray_parts.h"
#include "core/storage/profile.h"

namespace vpn_core {

enum class LegChoice { Keep, Remove };

// Called with each leg and its place; a leg it removes is not looked into.
using LegVisit = std::function<Result<LegChoice>(Json& leg, const std::string& place)>;

// Every leg under the stream settings (their xhttpSettings and splithttpSettings, in every spelling) or under the
// XHTTP settings, at any depth, in the order of the text; the first refusal of the visit ends the walk.
Result<void> visit_stream_legs(Json& stream, std::string_view place, const LegVisit& visit);
Result<void> visit_xhttp_legs(Json& xhttp, std::string_view place, const LegVisit& visit);

// The host the leg is dialled at, as the core reads its "address"; none without a text address.
std::optional<std::string> download_leg_host(const Json& leg);

// UnusableProfile for a leg whose address is one of the user's machine or network (local_reach.h), else nothing.
Result<void> refuse_local_leg(std::string_view host);
// UnusableProfile for a leg's name when one of the addresses its lookup answered is such an address.
Result<void> refuse_local_leg_answer(std::string_view host, const std::vector<IpAddress>& addresses);

// UnusableProfile when the document's own dns.hosts, which the core asks first, answer the name of one of its
// download legs with an address of the user's machine or network among others, or send it on to a local name
// (document_hosts.h; an entry the program cannot judge counts when it gives such an address).
Result<void> refuse_legs_sent_home_by_hosts(Json& document);

// The legs whose address is a name, of a profile's link XHTTP extra or of its template's server outbounds, with
// their "port" (0 without one): what connecting looks up with the servers.
std::vector<ServerEndpoint> download_leg_names(const Profile& profile);

// Gives every leg under the stream settings whose host is a key of resolved_hosts the "UseIP" socket option, so
// that the core dials the address connecting looked up (xray_dns); answers those hosts with their addresses.
ResolvedHosts pin_download_legs(Json& stream, const ResolvedHosts& resolved_hosts);

}  // namespace vpn_core
