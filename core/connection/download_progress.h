#pragma once
// DownloadProgress: how far a core installation has got, reported to whoever started it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/base/json.h"
#include "core/connection/core_files.h"

namespace vpn_core {

enum class DownloadStage { Resolving, Downloading, Verifying, Installing };

// "resolving", "downloading", "verifying", "installing".
std::string_view download_stage_text(DownloadStage stage);

struct DownloadProgress {
  CoreKind kind = CoreKind::Xray;
  DownloadStage stage = DownloadStage::Resolving;
  std::uint64_t received = 0;          // archive bytes received so far
  std::optional<std::uint64_t> total;  // the size the listing declares; absent before the listing and when 0
  bool operator==(const DownloadProgress&) const = default;
};

// {"kind","stage","received","total"} in this order; an absent total is null.
OrderedJson download_progress_json(const DownloadProgress& progress);

// Called at each stage of an installation and as the archive's bytes arrive.
using DownloadObserver = std::function<void(const DownloadProgress& progress)>;

}  // namespace vpn_core
