#pragma once
// The Windows account the logon task belongs to.

#include <optional>
#include <string>

#include "core/base/core_error.h"

namespace orvane {

// "DOMAIN\user" when a domain is given and not empty, else "user". The user name (USERNAME) must be set, valid
// UTF-8 and not empty; an ill-formed domain counts as none.
vpn_core::Result<std::string> task_user(const std::optional<std::string>& username,
                                        const std::optional<std::string>& userdomain);

// The same from the environment variables USERNAME and USERDOMAIN.
vpn_core::Result<std::string> task_user_from_environment();

}  // namespace orvane
