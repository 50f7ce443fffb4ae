#include "core/app/settings_commands.h"

#include "core/storage/atomic_write.h"
#include "core/storage/data_dir.h"

namespace vpn_core {

AppSettings current_settings(App& app) { return app.settings_lock.copy(); }

Result<SavedSettings> save_settings(App& app, AppSettings settings, const AutostartSync& sync_autostart) {
  if (auto valid = validate_settings(settings); !valid) return std::unexpected(std::move(valid).error());
  {
    // Held from the write to the swap, so that two saves cannot leave the file and the record in force apart;
    // readers of the settings only ever wait for the brief swap.
    std::lock_guard serialise(app.settings_save_lock);
    if (auto written = write_file_atomic(settings_path(app.data_dir), settings_to_file_text(settings)); !written) {
      return std::unexpected(std::move(written).error());
    }
    *app.settings_lock.lock() = settings;
  }
  return SavedSettings{std::move(settings), sync_autostart(app)};
}

}  // namespace vpn_core
