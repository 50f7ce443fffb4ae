#pragma once
// What waits to go to the page: answers and events, in the order they were made, whichever thread made them. The
// shell's bridge emits them on its GUI thread, where the page's channel lives; everything else happens here, on the
// producing thread, so that the GUI thread only emits:
// - an answer of more than `large_answer_bytes` of JSON is kept in `LargeAnswers` and only its token goes out,
//   with which the page fetches the body from its own scheme; every call gets exactly one delivery, one or the
//   other;
// - events next to each other travel as one batch (event_line.h), so that a flood of them costs the GUI thread one
//   channel message per turn instead of one per event; anything queued behind a batch closes it, so an answer
//   made between two events reaches the page between them;
// - `drain` hands out at most `per_turn` characters of payload in one turn of the GUI thread's event loop (always
//   at least one delivery) and asks for another turn for the rest. The channel copies and escapes every payload
//   several times on the GUI thread, and a library of 2,000 servers is about 2.2 million characters; without the
//   limit a burst of large events held the event loop for seconds, with it painting and input go on between turns.
// - every queued event counts in the `EventBacklog` until it has been emitted or dropped, so that producers that
//   can outrun the GUI thread (the log forwarder) wait for room;
// - every call that comes from the page, every answer and every event is noted with its size in the `HeapReturn`
//   when there is one, which gives the memory they leave free back to the system once they are over.
//
// `Texts` names the text type handed out and how it is made from UTF-8: the shell uses the GUI toolkit's own string,
// so that even the conversion happens on the producing thread. `Text` needs size(), resize() and append(Text), as
// std::string has.

#include <concepts>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/page/bridge/event_backlog.h"
#include "desktop/page/bridge/event_line.h"
#include "desktop/page/bridge/heap_return.h"
#include "desktop/page/bridge/large_answers.h"

namespace orvane {

// How much payload one turn of the GUI thread's event loop hands to the page.
inline constexpr std::size_t kPayloadPerTurn = 512 * 1024;

template <class T>
concept OutboxTexts = requires(std::string utf8, typename T::Text text) {
  { T::from_utf8(std::move(utf8)) } -> std::same_as<typename T::Text>;
  text.append(text);
  text.resize(text.size());
};

// UTF-8 as it was made.
struct Utf8Texts {
  using Text = std::string;
  static Text from_utf8(std::string text) { return text; }
};

template <class Text>
struct PageDelivery {
  enum class Kind { Answer, LargeAnswer, Events };
  Kind kind = Kind::Events;
  int call_id = 0;         // an answer's
  bool ok = false;         // Answer: the payload is the reply, else the error text as a JSON string
  Text text;               // Answer: its JSON; LargeAnswer: the token; Events: the batch
  std::size_t events = 0;  // Events: how many
  std::size_t size = 0;    // the characters of payload that count toward a turn's limit
};

template <OutboxTexts Texts>
class PageOutbox {
 public:
  using Text = typename Texts::Text;
  using Delivery = PageDelivery<Text>;
  // Asks for `drain` to be called in a later turn of the GUI thread's event loop. Called with the outbox's lock
  // held: it must only post, never wait for the GUI thread. At most one request is outstanding at a time.
  using RequestDrain = std::function<void()>;

  explicit PageOutbox(RequestDrain request_drain, std::shared_ptr<LargeAnswers> large_answers,
                      std::size_t per_turn = kPayloadPerTurn, std::shared_ptr<HeapReturn> heap_return = {})
      : request_drain_(std::move(request_drain)),
        large_answers_(std::move(large_answers)),
        heap_return_(std::move(heap_return)),
        backlog_(std::make_shared<EventBacklog>()),
        per_turn_(per_turn) {}
  PageOutbox(const PageOutbox&) = delete;
  PageOutbox& operator=(const PageOutbox&) = delete;
  ~PageOutbox() { close(); }

  // A call has come from the page, with its name and the JSON text of its arguments. Callable from any thread.
  void received_call(std::string_view name, std::string_view args_json) { note(name.size() + args_json.size()); }

  // A call's one answer. Callable from any thread.
  void post_answer(int call_id, bool ok, std::string payload_json) {
    note(payload_json.size());
    Delivery delivery;
    delivery.call_id = call_id;
    if (ok && payload_json.size() > large_answer_bytes) {
      delivery.kind = Delivery::Kind::LargeAnswer;
      delivery.text = Texts::from_utf8(large_answers_->keep(std::move(payload_json)));
    } else {
      delivery.kind = Delivery::Kind::Answer;
      delivery.ok = ok;
      delivery.text = Texts::from_utf8(std::move(payload_json));
    }
    delivery.size = static_cast<std::size_t>(delivery.text.size());
    std::lock_guard lock(mutex_);
    if (closed_) return;
    batch_open_ = false;  // an event after this answer must reach the page after it
    waiting_.push_back(std::move(delivery));
    request_drain_once();
  }

  // One event, into the batch at the back of the queue while that is still open. Callable from any thread.
  void post_event(std::string_view name, std::string_view payload_json) {
    note(payload_json.size());
    const Text line = Texts::from_utf8(event_line(name, payload_json));
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (!batch_open_ || waiting_.back().size >= per_turn_) {
      Delivery batch;
      batch.text = empty_batch_;
      waiting_.push_back(std::move(batch));
      batch_open_ = true;
    }
    Delivery& batch = waiting_.back();
    // The batch stays complete after every event, since `drain` may take it at any moment.
    batch.text.resize(batch.text.size() - (batch.events > 0 ? closing_.size() : 1));
    if (batch.events > 0) batch.text.append(separator_);
    batch.text.append(line);
    batch.text.append(closing_);
    batch.events += 1;
    batch.size += static_cast<std::size_t>(line.size());
    backlog_->queued();
    request_drain_once();
  }

  // On the GUI thread, in the turn that `request_drain` asked for: hands the deliveries to `emit` in order, up to
  // the turn's limit, and asks for another turn for the rest. `emit` (called without the lock, so it may post
  // again) takes a `const Delivery&`.
  template <class Emit>
  void drain(Emit&& emit) {
    std::size_t sent = 0;
    for (;;) {
      Delivery next;
      {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (waiting_.empty()) {
          drain_requested_ = false;
          return;
        }
        if (sent >= per_turn_) {
          request_drain_();  // the rest in a later turn: the event loop runs what was posted meanwhile first
          return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
        if (waiting_.empty()) batch_open_ = false;  // it was the last one: nothing more goes into it
      }
      sent += next.size;
      emit(std::as_const(next));
      backlog_->done(next.events);
    }
  }

  // Drops what is waiting; later answers and events are dropped as they come, and no drain is asked for again.
  void close() {
    std::size_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      for (const Delivery& delivery : waiting_) dropped += delivery.events;
      waiting_.clear();
      batch_open_ = false;
    }
    backlog_->done(dropped);
  }

  // The events queued and not yet emitted or dropped.
  std::shared_ptr<const EventBacklog> backlog() const { return backlog_; }

 private:
  void note(std::size_t bytes) const {
    if (heap_return_) heap_return_->note(bytes);
  }

  // With `mutex_` held.
  void request_drain_once() {
    if (drain_requested_) return;
    drain_requested_ = true;
    request_drain_();
  }

  const RequestDrain request_drain_;
  const std::shared_ptr<LargeAnswers> large_answers_;
  const std::shared_ptr<HeapReturn> heap_return_;
  const std::shared_ptr<EventBacklog> backlog_;
  const std::size_t per_turn_;
  const Text empty_batch_ = Texts::from_utf8(std::string(kEmptyEventBatch));
  const Text separator_ = Texts::from_utf8(std::string(kEventSeparator));
  const Text closing_ = Texts::from_utf8(std::string(kEmptyEventBatch.substr(1)));
  std::mutex mutex_;
  std::deque<Delivery> waiting_;
  bool batch_open_ = false;  // the last delivery waiting is a batch that still takes events
  bool drain_requested_ = false;
  bool closed_ = false;
};

}  // namespace orvane
