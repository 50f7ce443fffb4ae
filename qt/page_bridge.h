#pragma once
// The one object the page's channel talks to: `call` hands a page call to the dispatcher, `answered` carries its
// one answer back, `eventsRaised` carries the "vpn://" events, many at a time. What goes out, in which order, in
// which batches and how much per turn of the event loop is the outbox's to decide (desktop/page/bridge/
// page_outbox.h); this object turns its deliveries into signals on the GUI thread. An answer too large for the
// channel comes as `answeredLarge` with a token, by which the page fetches its body from its own scheme
// (PageSchemeHandler). Either signal answers a call, never both.

#include <QObject>
#include <QString>
#include <memory>

#include "core/app/events.h"
#include "desktop/page/bridge/event_backlog.h"
#include "desktop/page/bridge/large_answers.h"
#include "desktop/page/bridge/page_outbox.h"

namespace orvane {

class Dispatcher;

// The outbox's texts are made as QString on the thread that produced them, so the GUI thread only emits.
struct QStringTexts {
  using Text = QString;
  static Text from_utf8(const std::string& text) { return QString::fromStdString(text); }
};

class PageBridge : public QObject {
  Q_OBJECT

 public:
  explicit PageBridge(QObject* parent = nullptr);
  // Answers and events still in flight from other threads are dropped.
  ~PageBridge() override;

  // The calls go to this dispatcher from now on; until then every call answers that the shell is not ready.
  // The dispatcher may be destroyed before the bridge (its late answers are then simply never produced).
  void set_dispatcher(Dispatcher* dispatcher);

  // The sink for the program's events: callable from any thread, never blocks.
  vpn_core::EventSink event_sink() const;
  // The sink's events that are queued for the GUI thread and not yet emitted.
  std::shared_ptr<const EventBacklog> event_backlog() const { return outbox_->backlog(); }
  // Where the large answers wait for the page to fetch them.
  std::shared_ptr<LargeAnswers> large_answers() const { return large_answers_; }

  Q_INVOKABLE void call(const QString& name, const QString& argsJson, int callId);

 Q_SIGNALS:
  void answered(int callId, bool ok, const QString& payloadJson);
  // A successful answer whose JSON waits at `large_answer_path` + token, to be fetched once.
  void answeredLarge(int callId, const QString& token);
  void eventsRaised(const QString& batchJson);

 private:
  using Outbox = PageOutbox<QStringTexts>;
  void drain();

  std::shared_ptr<LargeAnswers> large_answers_;
  std::shared_ptr<Outbox> outbox_;
  Dispatcher* dispatcher_ = nullptr;
};

}  // namespace orvane
