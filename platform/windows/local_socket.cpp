#include "platform/local_socket.h"

namespace platform {

LocalSocketPlaces local_socket_places() { return {}; }

}  // namespace platform
