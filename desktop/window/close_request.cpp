#include "desktop/window/close_request.h"

namespace orvane {

CloseAction on_close_requested(vpn_core::App* app) {
  if (!app) return CloseAction::Close;
  auto settings = app->settings_lock.try_lock();
  if (!settings) return CloseAction::Hide;
  return (*settings)->close_to_tray ? CloseAction::Hide : CloseAction::Close;
}

}  // namespace orvane
