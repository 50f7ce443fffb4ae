#pragma once
// Winsock needs WSAStartup before the first socket call of the process.

namespace platform {

// Starts Winsock 2.2 on the first call; later calls do nothing. The library stays started until the program ends.
void ensure_winsock();

}  // namespace platform
