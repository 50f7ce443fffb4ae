#pragma once
// The external-link policy: which addresses the page may hand to the system's default program (a link it follows
// away from its own origin, or a new window it asks for): web pages, mail and telephone links. Anything else (a
// local file, a script address, another program's scheme) stays closed.

#include <string_view>

namespace orvane {

bool may_open_externally(std::string_view address);

}  // namespace orvane
