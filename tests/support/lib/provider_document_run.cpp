/*
 * Starts a core on a provider's document in two ways. run_as_written() saves the document, spawns
 * the core on that file and hands the process over once its port is ready. ProgramConnection wraps
 * the document in a profile and sends it through the manager's connect path, with settings its
 * constructor prepared.
 */
#include "tests/support/lib/provider_document_run.h"

#include <expected>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/base/uuid.h"
#include "core/connection/connect.h"
#include "core/connection/core_files.h"
#include "core/connection/stopping.h"
#include "core/connection/user_log.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"

namespace orvane_test {

vpn_core::Result<vpn_core::CoreProcess> run_as_written(const std::filesystem::path& data_dir,
                                                       const vpn_core::Json& document, std::uint16_t port) {
  std::filesystem::create_directories(data_dir / "provider");
  const auto path = data_dir / "provider" / "xray.json";
  write_text(path, vpn_core::to_pretty_json(document));
  const vpn_core::LogChannel log = vpn_core::make_log_channel();
  TRY_ASSIGN(vpn_core::CoreProcess core, vpn_core::spawn_core("xray", vpn_core::xray_exe_path(data_dir),
                                                              {"run", "-c", path.string()}, data_dir, log));
  // The process may have started and still not be ready, so the error joins the wait's message
  // with a diagnosis of the core, taken while `core` still exists.
  if (auto ready = vpn_core::wait_for_core_port(core, vpn_core::ReadyPort{port}); !ready) {
    return std::unexpected(
        vpn_core::errors::UnusableProfile{ready.error().message() + "\n" + vpn_core::diagnose_core_failure(core)});
  }
  return core;
}

// Members are initialised in the order they are declared: the manager exists before `log`
// subscribes to it, and the subscription is in place before connect() can be called.
ProgramConnection::ProgramConnection(const std::filesystem::path& data_dir)
    : settings(vpn_core::core_settings(vpn_core::default_settings(), {})),
      manager(std::make_shared<vpn_core::Manager>(data_dir)),
      log(manager->subscribe_log()),
      check_url_("ORVANE_CONNECTIVITY_CHECK_URL", std::string("http://check.test/generate_204")) {
  settings.socks_port = socks_port.port();
  settings.http_port = http_port.port();
  settings.log_level = "info";
  // Connecting asks the installed core for its version, which a loaded machine may be slow to answer.
  manager->set_version_probe_limit(kEventLimit);
}

// The body runs before the members are destroyed, so the manager and the reserved ports still
// exist while the connection stops.
ProgramConnection::~ProgramConnection() { vpn_core::stop_connection(*manager); }

vpn_core::Result<void> ProgramConnection::connect(const vpn_core::Json& provider) {
  vpn_core::Profile profile;
  profile.id = vpn_core::Uuid::random_v4();
  profile.name = "provider";
  profile.address = "203.0.113.1";
  profile.port = 443;
  profile.template_ = provider;
  // Fails for every name, so whatever asks this resolver gets an error instead of a real lookup.
  const vpn_core::HostResolver no_dns = [](const std::string&, std::uint16_t) {
    return std::expected<std::vector<std::string>, std::string>(std::unexpected("no DNS in tests"));
  };
  TRY(vpn_core::connect_profile(*manager, profile, settings, no_dns));
  return {};
}

}  // namespace orvane_test
