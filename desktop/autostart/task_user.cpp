/*
 * Builds the account name for the logon task from two environment values and fails only when the
 * user name is unusable.
 */
#include "desktop/autostart/task_user.h"

#include "core/base/text.h"
#include "platform/environment.h"

namespace orvane {

vpn_core::Result<std::string> task_user(const std::optional<std::string>& username,
                                        const std::optional<std::string>& userdomain) {
  if (!username || username->empty() || !vpn_core::is_valid_utf8(*username)) {
    return std::unexpected(vpn_core::errors::Platform{"не удалось определить имя пользователя Windows"});
  }
  // An unusable domain is no error: "PC" and "ann" give "PC\ann", an empty domain and "ann" give
  // "ann".
  if (userdomain && !userdomain->empty() && vpn_core::is_valid_utf8(*userdomain)) {
    return *userdomain + "\\" + *username;
  }
  return *username;
}

vpn_core::Result<std::string> task_user_from_environment() {
  return task_user(platform::environment_text("USERNAME"), platform::environment_text("USERDOMAIN"));
}

}  // namespace orvane
