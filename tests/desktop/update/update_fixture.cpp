/*
 * Provides the shared setup for update tests: an app in a temporary directory, a host that serves
 * releases, and a recorder for the events sent. publish puts an installer on the host and then a
 * manifest that points to it, while answer_manifest replaces just the listing, for broken replies.
 * Updaters made here read that same listing.
 */
#include "tests/desktop/update/update_fixture.h"

namespace orvane_test {

using vpn_core::Json;

namespace {
// Used for both the listing and the endpoint, which have to agree for a check to reach the
// prepared answer.
constexpr std::string_view kRepository = "orvane-app/orvane";
}  // namespace

UpdateFlow::UpdateFlow() : app(*vpn_core::build_app(temp / "client", std::nullopt, std::nullopt)) {
  // A check may emit from another thread while a test reads the events, hence the lock here and in
  // both readers.
  emit = [this](std::string_view name, std::string_view payload) {
    EXPECT_EQ(name, "vpn://app-update");
    std::lock_guard lock(mutex_);
    events_.push_back(*vpn_core::parse_json(payload));
  };
}

void UpdateFlow::publish(const std::string& version, const std::string& installer,
                         std::optional<std::string> signature_file, std::optional<HostedAsset> asset) {
  HostedAsset served = asset.value_or(HostedAsset{});
  // Replaces the name in a given asset too, because the manifest's address is built from it.
  served.name = std::string(kInstallerName);
  if (!served.generated_size && served.content.empty()) served.content = installer;
  host.publish("assets/installers", "v" + version, {served});
  // Without a given signature file, the installer argument is signed, not the bytes served, so a
  // test can pass an asset whose content does not match.
  const Json manifest = {{"version", version},
                         {"notes", "Что нового в " + version},
                         {"pub_date", "2026-12-01T10:00:00Z"},
                         {"platforms",
                          {{std::string(platform::release_platform_key()),
                            {{"url", host.base_url() + "/download/" + std::string(kInstallerName)},
                             {"signature", base64(signature_file.value_or(keys.sign(installer)))}}}}}};
  answer_manifest(200, manifest.dump());
}

void UpdateFlow::answer_manifest(int status, const std::string& body) {
  host.answer_listing(std::string(kRepository), status, body);
}

orvane::UpdaterSettings UpdateFlow::settings() const {
  orvane::UpdaterSettings settings;
  settings.endpoint = host.base_url() + "/repos/" + std::string(kRepository) + "/releases/latest";
  settings.public_key = keys.public_key_setting();
  settings.downloads_dir = app->data_dir / "updates";
  return settings;
}

orvane::MakeUpdater UpdateFlow::make_updater() const {
  // Captures the settings by value when the factory is made; each call then builds a new updater
  // from that copy.
  return [settings = settings()] { return orvane::Updater::make(settings); };
}

std::vector<Json> UpdateFlow::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t UpdateFlow::event_count() {
  std::lock_guard lock(mutex_);
  return events_.size();
}

}  // namespace orvane_test
