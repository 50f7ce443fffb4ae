/*
 * Packs a notice into a JSON object and sends its compact text through the event sink; a tone
 * other than Info goes out as "error".
 */
#include "desktop/events/notice.h"

namespace orvane {

vpn_core::OrderedJson notice_to_json(const Notice& notice) {
  vpn_core::OrderedJson json = vpn_core::OrderedJson::object();
  json["tone"] = notice.tone == NoticeTone::Info ? "info" : "error";
  json["title"] = notice.title;
  json["text"] = notice.text;
  return json;
}

void emit_notice(const vpn_core::EventSink& emit, const Notice& notice) {
  vpn_core::emit_event(emit, vpn_core::kNoticeEvent, vpn_core::to_compact_json(notice_to_json(notice)));
}

}  // namespace orvane
