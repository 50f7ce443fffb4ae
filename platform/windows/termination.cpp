#include "platform/termination.h"

namespace platform {

// A GUI-subsystem program owns no console and receives no console control events; the end of a session reaches
// it through its window system instead.
void on_termination_request(std::function<void()>) {}

}  // namespace platform
