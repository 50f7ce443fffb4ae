#include "core/app/install_core.h"

#include "core/connection/core_install.h"
#include "core/connection/download_progress.h"

namespace vpn_core {

Result<CoreInfo> install_core(App& app, CoreKind kind, const EventSink& emit, std::string_view releases_url) {
  const CoreInstallContext context{
      .data_dir = app.data_dir,
      .releases_url = std::string(releases_url),
      .http_client = app.http_client,
      .install_gate = app.core_install_gate,
      .current_status = [&app] { return app.manager->current_status(); },
      .log = app.manager->log_channel(),
      .report_progress =
          [&emit](const DownloadProgress& progress) {
            emit_event(emit, kDownloadEvent, to_compact_json(download_progress_json(progress)));
          },
      .stop = app.shutdown.get_token(),
      .version_probe_limit = app.version_probe_limit,
  };
  return install_core(context, kind);
}

}  // namespace vpn_core
