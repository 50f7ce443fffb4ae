/*
 * Turns a Notice into a JSON object with tone, title and text and sends it to the page through
 * send_event. A tone other than Info is written as "error".
 */
#include "desktop/tray/notice.h"

#include "desktop/tray/tray_shell.h"

namespace orvane {

vpn_core::OrderedJson notice_to_json(const Notice& notice) {
  vpn_core::OrderedJson json = vpn_core::OrderedJson::object();
  json["tone"] = notice.tone == NoticeTone::Info ? "info" : "error";
  json["title"] = notice.title;
  json["text"] = notice.text;
  return json;
}

void emit_notice(const vpn_core::EventSink& emit, const Notice& notice) {
  send_event(emit, kNoticeEvent, notice_to_json(notice));
}

}  // namespace orvane
