#include "desktop/update/updater_settings.h"

#include "platform/environment.h"

namespace orvane {
namespace {

// Both are settings of the build (cmake/UpdateSettings.cmake).
constexpr std::string_view kBuiltInEndpoint = ORVANE_UPDATE_ENDPOINT;
constexpr std::string_view kBuiltInPublicKey = ORVANE_UPDATE_PUBLIC_KEY;

}  // namespace

UpdaterSettings built_in_updater_settings(const std::filesystem::path& data_dir) {
  UpdaterSettings settings;
  const auto replaced = platform::environment_text(kUpdateUrlVariable);
  settings.endpoint = replaced && !replaced->empty() ? *replaced : std::string(kBuiltInEndpoint);
  settings.public_key = kBuiltInPublicKey;
  settings.downloads_dir = data_dir / "updates";
  return settings;
}

}  // namespace orvane
