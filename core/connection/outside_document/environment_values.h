#pragma once
// Values the core takes from the machine's environment: an address or a port given as "env:NAME" (in a port list,
// any piece of it) is replaced by that variable's value before the core dials or asks, so the user's name or a
// secret kept in the environment would reach the far side as a destination.

#include <string_view>

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// Whether the core would take the text from the environment as an address or a port (list): the text, or a
// comma-separated piece of it with white space trimmed, begins with "env:" (the core's prefix, in this letter case
// only).
bool reads_environment(std::string_view text);

// Refuses a document with a text value that reads_environment, naming the place and the value.
Result<void> refuse_environment_values(const Json& document);

}  // namespace vpn_core
