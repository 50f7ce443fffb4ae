#pragma once
// A watch on the GUI thread for the benchmarks: a timer asks to run every 5 ms, and every tick that comes 10 ms or
// more after the one before is written to standard error as "gui-stall <end> <gap>", both in milliseconds, <end>
// on the steady clock (the system's monotonic clock, which the benchmark reads too, so it can pick the gaps of the
// stretch it measured). A gap is time in which the event loop neither painted nor handled input.
// It runs only when the environment's ORVANE_GUI_STALL_PROBE is 1, which only benchmarks set.

class QObject;

namespace orvane {

void start_gui_stall_probe_if_asked(QObject* parent);

}  // namespace orvane
