#pragma once
// The busy gate: one permit that keeps a connection attempt and the update installation apart. The connect
// command and the tray's toggle only try it, connect on launch waits for it, and the installation tries it before
// it downloads; once the installer has started, the installation keeps its permit until the program ends, so no
// connection begins while the program closes.

#include <mutex>
#include <vector>

#include "core/base/gate.h"

namespace orvane {

class BusyGate : public vpn_core::Gate {
 public:
  // Holds the permit for as long as the gate lives.
  void keep_until_exit(Permit permit);

 private:
  std::mutex kept_mutex_;
  // Members of the derived class go before the gate they belong to.
  std::vector<Permit> kept_permits_;
};

}  // namespace orvane
