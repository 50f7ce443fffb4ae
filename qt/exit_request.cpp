#include "qt/exit_request.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvane {

void request_exit() {
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace orvane
