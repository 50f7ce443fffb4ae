/*
 * Builds the Status that subscribers see from the manager's state, and publishes it.
 */
#include "core/connection/manager.h"

namespace vpn_core {

Status status_snapshot(const ManagerState& state) {
  Status status;
  status.state = state.state;
  status.mode = state.mode;
  if (state.profile) {
    status.profile_id = state.profile->id;
    status.profile_name = state.profile->name;
    status.server = server_text(state.profile->address, state.profile->port);
  }
  status.socks_port = state.socks_port;
  status.http_port = state.http_port;
  status.connected_at_ms = state.connected_at_ms;
  status.check = state.check;
  return status;
}

// The guard holds state_lock_ here, so the snapshot cannot mix two states of the connection.
void Manager::StateGuard::send_status() { manager_->status_channel_.send(status_snapshot(manager_->state_)); }

// The first status comes from a fresh ManagerState because state_ is declared after
// status_channel_ and is not constructed yet at that point.
Manager::Manager(std::filesystem::path data_dir, FreePortPicker free_ports)
    : data_dir_(std::move(data_dir)),
      free_ports_(std::move(free_ports)),
      log_channel_(make_log_channel()),
      status_channel_(status_snapshot(ManagerState{})) {}

}  // namespace vpn_core
