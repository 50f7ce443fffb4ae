/*
 * Parks permits in a list under its own mutex, so several threads may hand them over.
 */
#include "desktop/busy_gate.h"

#include <utility>

namespace orvane {

void BusyGate::keep_until_exit(Permit permit) {
  std::lock_guard lock(kept_mutex_);
  kept_permits_.push_back(std::move(permit));
}

}  // namespace orvane
