#pragma once
// Notices: short messages for the page's toasts, sent as "vpn://notice" {tone, title, text}.

#include <string>

#include "core/app/events.h"
#include "core/base/json.h"

namespace orvane {

enum class NoticeTone { Info, Error };

struct Notice {
  NoticeTone tone = NoticeTone::Info;
  std::string title;
  std::string text;
  bool operator==(const Notice&) const = default;
};

// {"tone", "title", "text"} in that order; tone "info" or "error".
vpn_core::OrderedJson notice_to_json(const Notice& notice);

// A failed delivery is ignored.
void emit_notice(const vpn_core::EventSink& emit, const Notice& notice);

}  // namespace orvane
