/*
 * Runs one provider document through a core by two routes: spawned directly on the document as
 * given, or wrapped in a profile and passed to the program's connect. Both report a failed start
 * without throwing it: the direct route records a test failure and returns nothing, while the
 * connect route stores its result for the caller to check.
 */
#include "tests/e2e/tunnels/provider_runs.h"

#include <gtest/gtest.h>

#include <expected>
#include <vector>

#include "core/base/uuid.h"
#include "core/connection/connect.h"
#include "core/connection/core_files.h"
#include "core/connection/stopping.h"
#include "tests/support/lib/files.h"

namespace orvane_test {

std::optional<vpn_core::CoreProcess> run_as_written(const std::filesystem::path& data, const vpn_core::Json& document,
                                                    std::uint16_t ready_port) {
  std::filesystem::create_directories(data / "provider");
  const auto path = data / "provider" / "xray.json";
  write_text(path, vpn_core::to_pretty_json(document));
  const vpn_core::LogChannel log = vpn_core::make_log_channel();
  auto core = vpn_core::spawn_core("xray", vpn_core::xray_exe_path(data), {"run", "-c", path.string()}, data, log);
  if (!core) {
    ADD_FAILURE() << core.error().message();
    return std::nullopt;
  }
  // A successful spawn only means the process exists; waiting for the port keeps a caller's first
  // request from racing the core's startup.
  auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{ready_port});
  if (!ready) {
    ADD_FAILURE() << ready.error().message() << "\n" << vpn_core::diagnose_core_failure(*core);
    return std::nullopt;
  }
  // The core sits inside the result object, so it is moved out explicitly; a plain return of *core
  // would ask for a copy.
  return std::move(*core);
}

ProgramConnection::ProgramConnection(const std::filesystem::path& data, const vpn_core::Json& document,
                                     const std::string& log_level)
    : check_url_("ORVANE_CONNECTIVITY_CHECK_URL", std::string("http://check.test/generate_204")),
      settings_(vpn_core::core_settings(vpn_core::default_settings(), {})),
      manager_(std::make_shared<vpn_core::Manager>(data)),
      log_(manager_->subscribe_log()) {
  // Both ports are set before the connect below, which receives these settings.
  settings_.socks_port = socks_port_.port();
  settings_.http_port = http_port_.port();
  settings_.log_level = log_level;
  vpn_core::Profile profile;
  profile.id = vpn_core::Uuid::random_v4();
  profile.name = "provider";
  profile.address = "203.0.113.1";
  profile.port = 443;
  profile.template_ = document;
  const vpn_core::HostResolver no_dns = [](const std::string&, std::uint16_t) {
    return std::expected<std::vector<std::string>, std::string>(std::unexpected("no DNS in tests"));
  };
  connected_ = vpn_core::connect_profile(*manager_, profile, settings_, no_dns);
  // Text that does not parse leaves a null Json here, so check connected() before indexing
  // written().
  written_ = vpn_core::parse_json(read_text(vpn_core::xray_config_path(data)).value_or("")).value_or(vpn_core::Json());
}

// The destructor body runs before members are destroyed, so the manager still exists while the
// connection stops.
ProgramConnection::~ProgramConnection() { vpn_core::stop_connection(*manager_); }

}  // namespace orvane_test
