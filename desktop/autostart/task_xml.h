#pragma once
// The definition of the Task Scheduler task that starts the program at logon, in the form "schtasks /XML" reads.

#include <string>
#include <string_view>

namespace orvane {

enum class TaskRunLevel { HighestAvailable, LeastPrivilege };

// The values filled into the definition, as UTF-8 text; they are escaped on the way in.
struct TaskXmlValues {
  std::string user;
  std::string command;
  std::string working_directory;
  TaskRunLevel run_level = TaskRunLevel::LeastPrivilege;
};

// Replaces the five characters that XML reserves (" & ' < >) by their entities.
std::string xml_escape(std::string_view text);

// The definition as UTF-8 text: one element per line, two spaces per level, line feeds alone. The task runs the
// command with "--autostart" at the user's logon.
std::string task_xml(const TaskXmlValues& values);

// The text in UTF-16 little-endian behind the byte-order mark FF FE, as its declaration says. Ill-formed UTF-8
// becomes U+FFFD.
std::string utf16le_with_bom(std::string_view utf8);

}  // namespace orvane
