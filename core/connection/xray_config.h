#pragma once
// The Xray configuration document. A profile without a template gets a document written whole by the program
// (own mode); a profile with a template gets its provider's document adapted (outside_document/). Both take the
// shared pieces of xray_parts.h. Everything here is pure: no I/O, no state.

#include <string>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/connection/xray_parts.h"
#include "core/storage/profile.h"
#include "core/storage/settings.h"

namespace vpn_core {

// Own mode for a profile without a template, the provider's adapted document for one with a template. Own mode has
// one server, which is never skipped.
Result<Json> build_xray_config(const Profile& profile, const CoreSettings& settings,
                               const ResolvedHosts& resolved_hosts, const SkippedServers& skipped = {});

// "network", "security", one transport object and one security object for the profile. Fails like dialled_host.
Result<Json> xray_stream_settings(const Profile& profile);

// sni, else host, else the server as dialled (dialled_host of the address); present empty texts are taken as they
// are.
std::string tls_server_name(const Profile& profile, const std::string& host);
// fingerprint, else "chrome".
std::string tls_fingerprint(const Profile& profile);

}  // namespace vpn_core
