#include "qt/page_bridge.h"

#include <QMetaObject>
#include <mutex>
#include <string>
#include <utility>

#include "desktop/dispatcher.h"

namespace orvane {

// What other threads hold to reach the bridge: cleared when the bridge goes, so a late answer posts nothing.
struct PageBridge::Link {
  std::mutex mutex;
  PageBridge* bridge = nullptr;

  // Runs `deliver` on the bridge's thread, if the bridge still exists. Posting is quick and never waits for the
  // GUI thread; Qt drops a posted call whose receiver has been destroyed meanwhile.
  template <typename Deliver>
  void post(Deliver&& deliver) {
    std::lock_guard lock(mutex);
    if (bridge == nullptr) return;
    QMetaObject::invokeMethod(bridge, std::forward<Deliver>(deliver), Qt::QueuedConnection);
  }
};

namespace {

// One event's place in the backlog, given back when the queued call has run or has been dropped unrun.
class BacklogEntry {
 public:
  explicit BacklogEntry(std::shared_ptr<EventBacklog> backlog) : backlog_(std::move(backlog)) { backlog_->queued(); }
  ~BacklogEntry() { backlog_->done(); }
  BacklogEntry(const BacklogEntry&) = delete;
  BacklogEntry& operator=(const BacklogEntry&) = delete;

 private:
  std::shared_ptr<EventBacklog> backlog_;
};

}  // namespace

PageBridge::PageBridge(QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()), backlog_(std::make_shared<EventBacklog>()) {
  link_->bridge = this;
}

PageBridge::~PageBridge() {
  std::lock_guard lock(link_->mutex);
  link_->bridge = nullptr;
}

void PageBridge::set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

vpn_core::EventSink PageBridge::event_sink() const {
  return [link = link_, backlog = backlog_](std::string_view name, std::string_view payload_json) {
    QString event = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString payload = QString::fromUtf8(payload_json.data(), static_cast<qsizetype>(payload_json.size()));
    // Shared, since Qt copies the queued call.
    auto entry = std::make_shared<BacklogEntry>(backlog);
    link->post([link, entry, event = std::move(event), payload = std::move(payload)] {
      if (link->bridge != nullptr) Q_EMIT link->bridge->eventRaised(event, payload);
    });
  };
}

void PageBridge::call(const QString& name, const QString& argsJson, int callId) {
  const auto answer = [link = link_, callId](Answer reply) {
    QString payload = QString::fromStdString(reply.payload_json);
    link->post([link, callId, ok = reply.ok, payload = std::move(payload)] {
      if (link->bridge != nullptr) Q_EMIT link->bridge->answered(callId, ok, payload);
    });
  };
  if (dispatcher_ == nullptr) {
    answer(Answer{false, R"("ошибка приложения: оболочка ещё не готова")"});
    return;
  }
  dispatcher_->dispatch(name.toStdString(), argsJson.toStdString(), answer);
}

}  // namespace orvane
