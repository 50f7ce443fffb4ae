#pragma once
// One running instance per user: the first start holds a lock file and listens on a local socket (a named pipe on
// Windows); a later start finds the lock taken, tells the first one to show its window, and ends.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

class SingleInstance : public QObject {
 public:
  // key: the same for every start of the same user (see instance_key).
  explicit SingleInstance(const std::string& key);

  // True when this is the first instance; it then listens and calls on_second_instance for every later start.
  bool claim(std::function<void()> on_second_instance);

  // For a later start: asks the first instance to show its window; false when it could not be reached.
  bool notify_first();

 private:
  QString name_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace orvane
