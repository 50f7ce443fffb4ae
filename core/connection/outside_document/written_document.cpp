/*
 * Runs three checks over the document without changing it and returns the first refusal, so a
 * later check runs only once the earlier ones have passed.
 */
#include "core/base/result.h"
#include "core/connection/outside_document/environment_values.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/outside_document/own_inbound_servers.h"
#include "core/connection/outside_document/readable_servers.h"

namespace vpn_core {

Result<void> check_written_document(const Json& document, const CoreSettings& settings) {
  TRY(refuse_environment_values(document));
  TRY(refuse_servers_at_own_inbounds(document, settings));
  TRY(refuse_unreadable_servers(document));
  return {};
}

}  // namespace vpn_core
