#pragma once
// Requests from outside to end the program (posix: SIGTERM and SIGINT), turned into a call of our own so that
// they take the program's regular exit path instead of killing it where it stands.

#include <functional>

namespace platform {

// Installs the handler once per process; `request` runs on a thread of its own, once per signal received, and
// must only hand the request on (for example, to the GUI thread). Windows GUI programs get no such signals:
// there it does nothing.
void on_termination_request(std::function<void()> request);

}  // namespace platform
