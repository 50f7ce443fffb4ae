#pragma once
// A loopback release host serving the manifest and installers, a throw-away key pair of the real minisign
// program, an UpdateState with its events recorded, and an App in a fresh data folder for the installation.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "core/base/json.h"
#include "desktop/busy_gate.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_state.h"
#include "desktop/update/updater.h"
#include "tests/support/lib/minisign_tool.h"
#include "tests/support/lib/release_host.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane_test {

class UpdateFlow : public ::testing::Test {
 protected:
  UpdateFlow();

  // The manifest offers this version with an installer of these bytes, signed by `signer` (the fixture's keys by
  // default); `signature_file` replaces the signature, `asset` the served installer.
  void publish(const std::string& version, const std::string& installer,
               std::optional<std::string> signature_file = std::nullopt,
               std::optional<HostedAsset> asset = std::nullopt);
  // The manifest answers exactly this.
  void answer_manifest(int status, const std::string& body);

  orvane::UpdaterSettings settings() const;
  orvane::MakeUpdater make_updater() const;

  std::vector<vpn_core::Json> events();
  std::size_t event_count();

  TempDir temp;
  ReleaseHost host;
  MinisignKeyPair keys;
  std::shared_ptr<vpn_core::App> app;
  orvane::UpdateState state{"0.2.0"};
  orvane::BusyGate busy_gate;
  vpn_core::EventSink emit;

 private:
  std::mutex mutex_;
  std::vector<vpn_core::Json> events_;
};

// The installer name every published release uses.
inline constexpr std::string_view kInstallerName = "Orvane_0.3.0_x64-setup.exe";

}  // namespace orvane_test
