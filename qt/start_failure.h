#pragma once
// A start that cannot go on tells the user why before the process ends: on standard error, and in a message box,
// since a window program started from a shortcut or at logon (Windows) has no console anyone reads.

#include <string_view>

namespace orvane {

// Logs the text, writes "Orvane: <text>" to standard error and shows it in a box titled "Orvane" until the user
// closes it; needs the QApplication. Where no one can see a window (the offscreen and minimal platforms) the box
// is left out, so such a run never waits. Returns the exit code, 1.
int report_start_failure(std::string_view text);

}  // namespace orvane
