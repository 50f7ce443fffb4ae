#include "qt/page_bridge.h"

#include <QMetaObject>
#include <string>
#include <utility>

#include "desktop/command_error.h"
#include "desktop/dispatcher.h"
#include "desktop/page/bridge/heap_return.h"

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
          large_answers_, kPayloadPerTurn, std::make_shared<HeapReturn>())) {}

PageBridge::~PageBridge() { outbox_->close(); }

void PageBridge::set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

vpn_core::EventSink PageBridge::event_sink() const {
  return [outbox = outbox_](std::string_view name, std::string_view payload_json) {
    outbox->post_event(name, payload_json);
  };
}

void PageBridge::call(const QString& name, const QString& argsJson, int callId) {
  const std::string name_text = name.toStdString();
  const std::string args_text = argsJson.toStdString();
  outbox_->received_call(name_text, args_text);
  // Called on whichever thread the body ends on: the answer's text is made there, not on the GUI thread.
  const auto answer = [outbox = outbox_, callId](Answer reply) {
    outbox->post_answer(callId, reply.ok, std::move(reply.payload_json));
  };
  if (dispatcher_ == nullptr) {
    const CommandError not_ready = command_errors::Shell{"оболочка ещё не готова"};
    answer(Answer{false, command_error_to_value(not_ready).dump()});
    return;
  }
  dispatcher_->dispatch(name_text, args_text, answer);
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
