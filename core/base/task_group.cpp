#include "core/base/task_group.h"

#include <thread>
#include <utility>

namespace vpn_core {

TaskGroup::TaskGroup() : shared_(std::make_shared<Shared>()) {}

TaskGroup::~TaskGroup() {
  shared_->stop.request_stop();
  std::unique_lock lock(shared_->mutex);
  shared_->ended.wait(lock, [&] { return shared_->running == 0; });
}

void TaskGroup::spawn(Task task) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->running += 1;
  }
  try {
    start_thread(std::move(task));
  } catch (...) {
    std::lock_guard lock(shared_->mutex);
    shared_->running -= 1;
    shared_->ended.notify_all();
    throw;
  }
}

void TaskGroup::start_thread(Task task) {
  std::thread([shared = shared_, task = std::move(task)]() mutable {
    {
      // Whatever the task captured is released before the group learns that it ended.
      Task body = std::move(task);
      body(shared->stop.get_token());
    }
    std::lock_guard lock(shared->mutex);
    shared->running -= 1;
    shared->ended.notify_all();
  }).detach();
}

std::size_t TaskGroup::running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

}  // namespace vpn_core
