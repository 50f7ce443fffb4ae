/*
 * Turns a progress report into ordered JSON, with the stage and core kind written as fixed words.
 */
#include "core/connection/download_progress.h"

namespace vpn_core {

std::string_view download_stage_text(DownloadStage stage) {
  switch (stage) {
    case DownloadStage::Resolving:
      return "resolving";
    case DownloadStage::Downloading:
      return "downloading";
    case DownloadStage::Verifying:
      return "verifying";
    case DownloadStage::Installing:
      return "installing";
  }
  // Reached only by a value outside the enumerators; it reads as the first stage.
  return "resolving";
}

OrderedJson download_progress_json(const DownloadProgress& progress) {
  OrderedJson json = OrderedJson::object();
  json["kind"] = core_kind_text(progress.kind);
  json["stage"] = download_stage_text(progress.stage);
  json["received"] = progress.received;
  // The key is written even without a total, so a reader finds null rather than a missing field.
  json["total"] = progress.total ? OrderedJson(*progress.total) : OrderedJson(nullptr);
  return json;
}

}  // namespace vpn_core
