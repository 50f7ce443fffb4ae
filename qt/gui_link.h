#pragma once
// What other threads hold to run work on the GUI thread for one object: cleared when the object goes, so work
// posted late is dropped instead of reaching a destroyed object. Posting never waits for the GUI thread.

#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <utility>

namespace orvane {

class GuiLink {
 public:
  explicit GuiLink(QObject* target) : target_(target) {}

  void clear() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

  template <typename Work>
  void post(Work&& work) {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) return;
    QMetaObject::invokeMethod(target_, std::forward<Work>(work), Qt::QueuedConnection);
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

}  // namespace orvane
