#include "platform/autostart.h"

namespace platform {

AutostartMechanism autostart_mechanism() { return AutostartMechanism::XdgAutostartEntry; }

}  // namespace platform
