#include "core/base/skip_log.h"

#include "core/base/log.h"

namespace vpn_core {

void SkipLog::log_the_rest() const {
  if (count_ <= kListed) return;
  log::target(target_)->warn("{} skipped={} listed={}", summary_, count_, kListed);
}

}  // namespace vpn_core
