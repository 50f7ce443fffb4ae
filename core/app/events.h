#pragma once
// The events the page listens to: a "vpn://" name and a JSON payload. Events are sent and forgotten: nothing
// stores or replays them, and a failure to deliver one is ignored.
//
// Only this folder names events. The folders below report their records through typed callbacks (download
// progress, traffic samples) and never see the page, so they need no sink of their own.

#include <functional>
#include <string_view>

#include "core/base/json.h"

namespace vpn_core {

// How the shell hands an event to the page: the name and the payload as compact JSON text. It may be called from
// any thread and must not block.
using EventSink = std::function<void(std::string_view name, std::string_view payload_json)>;

inline constexpr std::string_view kLogEvent = "vpn://log";
inline constexpr std::string_view kStatusEvent = "vpn://status";
inline constexpr std::string_view kTrafficEvent = "vpn://traffic";
inline constexpr std::string_view kLibraryEvent = "vpn://library";
inline constexpr std::string_view kDownloadEvent = "vpn://download";
inline constexpr std::string_view kNoticeEvent = "vpn://notice";
inline constexpr std::string_view kAppUpdateEvent = "vpn://app-update";

// Hands the event to the sink. A missing sink, or one that throws, drops the event after a debug record.
void emit_event(const EventSink& sink, std::string_view name, std::string_view payload_json);

}  // namespace vpn_core
