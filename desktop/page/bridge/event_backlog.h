#pragma once
// How many events are on their way to the page: handed to the shell's event sink, not yet emitted on the GUI
// thread. The sink itself never waits (any thread may call it, the GUI thread included); a producer that can
// outrun the GUI thread, such as the log forwarder under a core that floods its output, waits here for room
// first, so the GUI thread's queue stays short and the producer's own buffer takes the rest.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace orvane {

class EventBacklog {
 public:
  // An event has been queued for the GUI thread.
  void queued();
  // These have been emitted there, or dropped with the bridge.
  void done(std::size_t count = 1);

  std::size_t size() const;
  // Waits until fewer than `limit` events are queued; false when a stop was requested first.
  bool wait_below(std::size_t limit, std::stop_token stop) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any drained_;
  std::size_t queued_ = 0;
};

}  // namespace orvane
