#pragma once
// A provider's Xray document run by the core in <data>/bin (v2ray installed as Xray, in a network namespace of the
// test's own) in the two ways a test compares: as the provider wrote it, and as the program writes it through its
// own connect, whose core prints access lines that name the outbound each request took.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/connection/core_process.h"
#include "core/connection/manager.h"
#include "core/storage/settings.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"

namespace orvane_test {

// Started from <data>/provider/xray.json and ready once `port` accepts; the error says why it is not.
vpn_core::Result<vpn_core::CoreProcess> run_as_written(const std::filesystem::path& data_dir,
                                                       const vpn_core::Json& document, std::uint16_t port);

// The program's connect of a profile whose template is the document: the default settings on ports of its own, the
// core's lines at info, no DNS, the internet check at a name nothing answers. The connection stops when it goes.
class ProgramConnection {
 public:
  explicit ProgramConnection(const std::filesystem::path& data_dir);
  ~ProgramConnection();
  ProgramConnection(const ProgramConnection&) = delete;
  ProgramConnection& operator=(const ProgramConnection&) = delete;

  vpn_core::Result<void> connect(const vpn_core::Json& provider);

  ReservedPort socks_port;
  ReservedPort http_port;
  vpn_core::CoreSettings settings;
  std::shared_ptr<vpn_core::Manager> manager;
  vpn_core::LogReceiver log;

 private:
  ScopedEnvironment check_url_;
};

}  // namespace orvane_test
