#include "qt/page_bridge.h"

#include "core/base/json.h"

namespace orvane {

PageBridge::PageBridge(QObject* parent) : QObject(parent) {}

// No command is known yet: every call is answered as an unknown name.
void PageBridge::call(const QString& name, const QString&, int callId) {
  const std::string text = "Command " + name.toStdString() + " not found";
  Q_EMIT answered(callId, false, QString::fromStdString(vpn_core::Json(text).dump()));
}

}  // namespace orvane
