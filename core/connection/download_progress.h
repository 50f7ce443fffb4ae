#pragma once
// DownloadProgress: the payload of the "vpn://download" events that report a core installation to the page.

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
  std::uint64_t received = 0;           // archive bytes received so far
  std::optional<std::uint64_t> total;   // the size the listing declares; absent before the listing and when 0
  bool operator==(const DownloadProgress&) const = default;
};

// {"kind","stage","received","total"} in this order; an absent total is null.
OrderedJson download_progress_json(const DownloadProgress& progress);

inline constexpr std::string_view kDownloadEvent = "vpn://download";

// How the shell hands an event to the page: its name and its payload.
using EventSink = std::function<void(std::string_view name, const OrderedJson& payload)>;

// Emits the record as a "vpn://download" event. A failing sink is ignored.
void emit_download_progress(const EventSink& sink, const DownloadProgress& progress);

}  // namespace vpn_core
