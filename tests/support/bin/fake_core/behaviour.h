#pragma once
// How a test tells the stand-in core to misbehave, through its environment:
//   FAKE_CORE_VERSION_LINE      first line of the "version" answer
//   FAKE_CORE_FAIL_LINE         print this line (after the start-up lines) and exit at once ...
//   FAKE_CORE_FAIL_CODE         ... with this exit code (default 1)
//   FAKE_CORE_NEVER_LISTEN=1    run without opening any port
//   FAKE_CORE_LISTEN_DELAY_MS   open the ports only after this delay
//   FAKE_CORE_HTTP_GATE_FILE    open the HTTP inbounds only once this file exists, every other port at once
//   FAKE_CORE_DIE_AFTER_MS      exit after this long with FAKE_CORE_DIE_CODE (default 2)
//   FAKE_CORE_IGNORE_SOFT_STOP=1  ignore SIGINT and SIGTERM
//   FAKE_CORE_STDOUT_FILE, FAKE_CORE_STDERR_FILE  raw bytes written to that stream at start
//   FAKE_CORE_FLOOD_LINES_PER_SECOND  once started (and FAKE_CORE_FLOOD_DELAY_MS later), print "core: flood
//                                     starting", then that many log lines a second ...
//   FAKE_CORE_FLOOD_SECONDS           ... for this long (default 3), then "core: flood over"
//   FAKE_CORE_LOG_LINES_PER_SECOND  while running, this many access-log lines a second (a busy proxy's chatter)
//   FAKE_CORE_TRAFFIC_BYTES_PER_SECOND  while running, the traffic counters grow by this much a second each way
//   FAKE_CORE_TAKE_MEMORY_MIB  once started, take this much memory, 64 MiB at a time (memory.h), as a core does
//                              that a document makes expand a list
//   FAKE_CORE_ONLY=xray|sing-box  the switches above apply only to the stand-in running under that name

#include <optional>
#include <string>

#include "document.h"

namespace fake_core {

struct Behaviour {
  std::optional<std::string> version_line;
  std::optional<std::string> fail_line;
  int fail_code = 1;
  bool never_listen = false;
  int listen_delay_ms = 0;
  std::optional<std::string> http_gate_file;
  std::optional<int> die_after_ms;
  int die_code = 2;
  bool ignore_soft_stop = false;
  std::optional<std::string> stdout_file;
  std::optional<std::string> stderr_file;
  int flood_lines_per_second = 0;
  int flood_seconds = 3;
  int flood_delay_ms = 0;
  int log_lines_per_second = 0;
  int traffic_bytes_per_second = 0;
  int take_memory_mib = 0;
};

Behaviour behaviour_from_environment(Flavour flavour);

}  // namespace fake_core
