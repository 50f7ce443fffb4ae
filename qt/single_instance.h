#pragma once
// One running instance per data folder: the first start holds a lock file in the folder and listens on a local
// socket (a named pipe on Windows); a later start finds the lock taken, tells the first one to show its window,
// and ends.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>

#include "desktop/window/instance_key.h"

namespace orvane {

class SingleInstance : public QObject {
 public:
  explicit SingleInstance(const InstanceAddress& address);

  // True when this is the first instance; it then listens and calls on_second_instance for every later start.
  // A lock that cannot be made at all (the data folder cannot be created or written) lets this start go on, so
  // that start-up reports what is wrong with the folder.
  bool claim(std::function<void()> on_second_instance);

  // For a later start: asks the first instance to show its window; false when it could not be reached.
  bool notify_first();

 private:
  QString name_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace orvane
