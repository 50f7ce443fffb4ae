#include "qt/page_bridge.h"

#include <QMetaObject>
#include <string>
#include <utility>

#include "desktop/dispatcher.h"

namespace orvane {

PageBridge::PageBridge(QObject* parent)
    : QObject(parent),
      large_answers_(std::make_shared<LargeAnswers>()),
      // Called with the outbox's lock held, never after `close`. Qt drops a posted call whose receiver has been
      // destroyed meanwhile.
      outbox_(std::make_shared<Outbox>(
          [this] {
            QMetaObject::invokeMethod(
                this, [this] { drain(); }, Qt::QueuedConnection);
          },
          large_answers_)) {}

PageBridge::~PageBridge() { outbox_->close(); }

void PageBridge::set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

vpn_core::EventSink PageBridge::event_sink() const {
  return [outbox = outbox_, heap_return = heap_return_](std::string_view name, std::string_view payload_json) {
    heap_return->note(payload_json.size());
    outbox->post_event(name, payload_json);
  };
}

void PageBridge::call(const QString& name, const QString& argsJson, int callId) {
  // Called on whichever thread the body ends on: the answer's text is made there, not on the GUI thread.
  heap_return_->note(static_cast<std::size_t>(name.size() + argsJson.size()));
  const auto answer = [outbox = outbox_, heap_return = heap_return_, callId](Answer reply) {
    heap_return->note(reply.payload_json.size());
    outbox->post_answer(callId, reply.ok, std::move(reply.payload_json));
  };
  if (dispatcher_ == nullptr) {
    answer(Answer{false, R"("ошибка приложения: оболочка ещё не готова")"});
    return;
  }
  dispatcher_->dispatch(name.toStdString(), argsJson.toStdString(), answer);
}

// A slot of a signal may call into the bridge again; that answer is queued behind the rest.
void PageBridge::drain() {
  outbox_->drain([this](const Outbox::Delivery& delivery) {
    switch (delivery.kind) {
      case Outbox::Delivery::Kind::Answer:
        Q_EMIT answered(delivery.call_id, delivery.ok, delivery.text);
        return;
      case Outbox::Delivery::Kind::LargeAnswer:
        Q_EMIT answeredLarge(delivery.call_id, delivery.text);
        return;
      case Outbox::Delivery::Kind::Events:
        Q_EMIT eventsRaised(delivery.text);
        return;
    }
  });
}

}  // namespace orvane
