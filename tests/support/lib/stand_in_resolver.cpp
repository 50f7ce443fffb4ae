#include "tests/support/lib/stand_in_resolver.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orvane_test {

struct StandInResolver::State {
  std::map<std::string, std::vector<std::string>> answers;
  std::chrono::milliseconds delay{0};
  std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
  int calls = 0;
  int in_progress = 0;
  int most_at_once = 0;
};

StandInResolver::StandInResolver(Answers answers, std::chrono::milliseconds delay) : state_(std::make_shared<State>()) {
  state_->answers = std::move(answers);
  state_->delay = delay;
}

StandInResolver::~StandInResolver() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->released_changed.notify_all();
}

vpn_core::HostResolver StandInResolver::resolver() const {
  return
      [state = state_](const std::string& host, std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
        std::unique_lock lock(state->mutex);
        ++state->calls;
        ++state->in_progress;
        state->most_at_once = std::max(state->most_at_once, state->in_progress);
        state->released_changed.wait_for(lock, state->delay, [&] { return state->released; });
        --state->in_progress;
        const auto found = state->answers.find(host);
        if (found == state->answers.end()) return std::unexpected(std::string("Name or service not known"));
        return found->second;
      };
}

int StandInResolver::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

int StandInResolver::most_at_once() const {
  std::lock_guard lock(state_->mutex);
  return state_->most_at_once;
}

}  // namespace orvane_test
