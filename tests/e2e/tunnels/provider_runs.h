#pragma once
// A provider's document run by Debian's v2ray as the client core (installed as <data>/bin/xray), the two ways the
// provider tests compare: as the provider wrote it, and as the program writes it through its own connect.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/connection/core_process.h"
#include "core/connection/manager.h"
#include "core/connection/user_log.h"
#include "core/storage/settings.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"

namespace orvane_test {

// The document as it stands, from <data>/provider/xray.json, once `ready_port` accepts; the core stops when the
// answer goes. None, with the test failed, when it does not start.
std::optional<vpn_core::CoreProcess> run_as_written(const std::filesystem::path& data, const vpn_core::Json& document,
                                                    std::uint16_t ready_port);

// The document as the template of a profile, connected by the program's connect (which writes configs/xray.json and
// starts the core) on reserved ports, without DNS, at the log level given; the connection stops when the object
// goes.
class ProgramConnection {
 public:
  ProgramConnection(const std::filesystem::path& data, const vpn_core::Json& document, const std::string& log_level);
  ~ProgramConnection();
  ProgramConnection(const ProgramConnection&) = delete;
  ProgramConnection& operator=(const ProgramConnection&) = delete;

  const vpn_core::Result<void>& connected() const { return connected_; }
  const vpn_core::CoreSettings& settings() const { return settings_; }
  // configs/xray.json as the connect wrote it.
  const vpn_core::Json& written() const { return written_; }
  // The user-visible log from before the connect on.
  vpn_core::LogReceiver& log() { return log_; }

 private:
  ReservedPort socks_port_;
  ReservedPort http_port_;
  ScopedEnvironment check_url_;
  vpn_core::CoreSettings settings_;
  std::shared_ptr<vpn_core::Manager> manager_;
  vpn_core::LogReceiver log_;
  vpn_core::Result<void> connected_;
  vpn_core::Json written_;
};

}  // namespace orvane_test
