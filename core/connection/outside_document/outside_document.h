#pragma once
// Documents from outside that a core reads: a provider's own Xray configuration (a template profile's) and a share
// link's XHTTP "extra". The program names what it keeps, never only what it takes out: the core keeps gaining
// options, and a list of the dangerous ones would always be behind it.
//
// What reaches the core from a provider's document:
// - its sections routing, dns, outbounds, policy, observatory, burstObservatory, fakeDns and version, beside the
//   program's own log, inbounds, stats and metrics, which replace the provider's;
// - in routing rules, "type", "ruleTag" and the keys the core reads as conditions and targets;
// - freedom redirects and dns outbounds' addresses that are public IP addresses, observatory probes of public hosts
//   by GET or HEAD through servers alone (of http(s) addresses Go reads, a second apart at least), WireGuard in user
//   space only, lists read from plain file names of the core's asset folder;
// - inside outbounds' stream settings (and a link's XHTTP extra, stream_settings.h): the socket options that shape
//   the socket (also those of the ECH lookup), the masks that change the bytes on the wire, ECH configurations given
//   as they are or asked for at a public IP address, and XHTTP download legs that are servers like the main one, at a
//   public address or under a name that connecting looks up with the servers and pins;
// - DNS servers that are not at the user's machine or network, and "localhost" (the system's own resolver) and
//   fakedns; dns.hosts answers but those in the user's network (this computer's stay, see below);
// - every freedom outbound with, first in its final rules, the block of this computer on every port and network
//   (final_rules.h): only the core sees where a name leads when a request is made (dns.hosts, its DNS servers, the
//   system's resolver), and the current core checks the very address it is about to dial against those rules. The
//   provider's own final rules follow, read as its routing is; the user's network by address stays as its routing
//   sends it. An Xray older than the first release that reads the rules is named in the log at connect.
// What never does: any other section (env, geodata, api, reverse and whatever the core adds next), a rule's
// webhook and keys of the provider's own, reverse tunnels, VLESS pre-connections, redirects, probes and DNS servers
// aimed at the user's machine or network, an ECH lookup anywhere but at a public IP address (a link's "ech" too),
// any other socket option or mask, download legs without an address, files named by stream settings (masterKeyLog,
// certificate and key files), and any way of routing to the statistics outbound (statistics_outbound.h). A download
// leg at the user's machine or network, given so, looked up so or sent there by the document's own dns.hosts,
// refuses the profile. The provider's servers are dialled wherever they are, except at the program's own inbounds
// and at a host the core and Go's dialler read apart (a server's or a leg's, which refuses the document);
// a value the core would take from the machine's environment refuses the document, the link's as well
// (check_written_document).
//
// Keys are matched as the core reads them (core/base/go_json_keys.h); a key the program reads, given twice in one
// object, refuses the document (provider_key_clashes.h). What went is logged once per document, by place.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/connection/xray_parts.h"
#include "core/storage/profile.h"
#include "core/storage/settings.h"

namespace vpn_core {

// Template mode of build_xray_config: the provider's document adapted; the template itself is not changed. A server
// outbound at a skipped host becomes a blackhole under its tag (skipped_servers.h).
Result<Json> build_provider_xray_config(const Json& provider_template, const CoreSettings& settings,
                                        const ResolvedHosts& resolved_hosts, const SkippedServers& skipped = {});

// Refuses a template profile whose routing or DNS (texts and dns.hosts keys) names geoip/geosite lists while
// bin/geoip.dat or bin/geosite.dat is missing under the data directory. Any other profile passes.
Result<void> check_geo_files(const std::filesystem::path& data_dir, const Profile& profile);

// What no written document may give the core, whichever mode wrote it (both callers of build_xray_config, connect and
// the preview, meet it): a value the core would take from the machine's environment (environment_values.h), a
// server at the program's own inbounds (own_inbound_servers.h) and a server or download leg at a host that is neither
// an IP address without a zone nor a DNS name (readable_servers.h).
Result<void> check_written_document(const Json& document, const CoreSettings& settings);

// A share link's XHTTP extra as the core may read it: one JSON object kept as stream settings from outside are
// (stream_settings.h; what went is logged), or none with a warning when the text is no JSON object; refused when a
// download leg is at the user's machine or network.
Result<std::optional<Json>> link_xhttp_extra(const std::string& text);

}  // namespace vpn_core
