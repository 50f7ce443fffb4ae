#pragma once
// The one object the page reaches over the QWebChannel, registered as "bridge": the page calls a command by name
// with its arguments as JSON text and a call id of its own, and gets exactly one answer for that id; events reach
// it through eventRaised, on the GUI thread.

#include <QObject>
#include <QString>

namespace orvane {

class PageBridge : public QObject {
  Q_OBJECT

 public:
  explicit PageBridge(QObject* parent = nullptr);

  Q_INVOKABLE void call(const QString& name, const QString& argsJson, int callId);

 Q_SIGNALS:
  // ok: payloadJson is the reply's compact JSON (null for commands without a result); otherwise a JSON string
  // holding the error text.
  void answered(int callId, bool ok, const QString& payloadJson);
  void eventRaised(const QString& name, const QString& payloadJson);
};

}  // namespace orvane
