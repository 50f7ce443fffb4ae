/*
 * Builds the App in an order where later steps rely on earlier ones: folders, clean-up of
 * interrupted writes, Manager, migration, then the stored data and the HTTP client. Folders,
 * profiles and the client can fail the start, and their errors go to the caller. A failed
 * migration is only logged, and the start goes on with what the data directory holds.
 */
#include "core/app/app.h"
#include "core/app/windows_version.h"
#include "core/base/log.h"
#include "core/base/result.h"
#include "core/storage/data_dir.h"
#include "core/storage/migration.h"

namespace vpn_core {
namespace {

void migrate(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& former_dir,
             Manager& manager) {
  if (!former_dir) return;
  auto copied = migrate_former_dir(data_dir, *former_dir);
  if (!copied) {
    log::target("vpn_core::app")->warn("перенос данных прежней версии не удался err={}", copied.error().message());
    return;
  }
  // A migration that copied nothing leaves no entry in the app log.
  if (*copied > 0) {
    manager.push_app_log_owned(LogLevel::Info, "перенесены данные прежней версии, файлов: " + std::to_string(*copied));
  }
}

}  // namespace

Result<std::shared_ptr<App>> build_app(const std::filesystem::path& data_dir,
                                       const std::optional<std::filesystem::path>& former_dir,
                                       const std::optional<std::string>& own_exe_name) {
  TRY(create_data_dirs(data_dir));
  // Nothing else writes there yet: the shell's single-instance guard stands before start-up.
  if (const std::size_t removed = remove_interrupted_writes(data_dir); removed > 0) {
    log::target("vpn_core::app")->info("удалены временные файлы прерванных записей count={}", removed);
  }
  // Made before the migration, which reports the number of files it copied through the manager's
  // app log.
  auto manager = std::make_shared<Manager>(data_dir);
  // Has to run before the loads below, or the files it carries over would not be read in this
  // start.
  migrate(data_dir, former_dir, *manager);
  TRY_ASSIGN(Store store, load_store(profiles_path(data_dir)));
  AppSettings settings = load_settings(settings_path(data_dir));
  DeviceIdentity device{load_or_create_hwid(device_path(data_dir))};
  device.os_version = probe_windows_version();
  TRY_ASSIGN(HttpClient http_client, build_http_client(std::nullopt));

  std::vector<std::string> own_exe_names;
  // Without a name from the shell the list stays empty.
  if (own_exe_name) own_exe_names.push_back(*own_exe_name);
  // App's Guarded members hold mutexes and cannot move; only braces build them in place.
  // NOLINTNEXTLINE(modernize-make-shared)
  return std::shared_ptr<App>(new App{data_dir,
                                      std::move(device),
                                      std::move(own_exe_names),
                                      std::move(manager),
                                      std::move(http_client),
                                      Guarded<Store>(std::move(store)),
                                      Guarded<AppSettings>(std::move(settings)),
                                      {},
                                      {},
                                      {}});
}

}  // namespace vpn_core
