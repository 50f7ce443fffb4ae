#include "platform/autostart.h"

namespace platform {

AutostartMechanism autostart_mechanism() { return AutostartMechanism::TaskScheduler; }

}  // namespace platform
