#pragma once
// The child program's few system calls, one implementation for posix and one for Windows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform_child {

// The program's arguments after its name, as UTF-8 (Windows: read back from the wide command line).
std::vector<std::string> arguments(int argc, char** argv);

// A variable of the environment as UTF-8, nothing when it is not set.
std::optional<std::string> environment_value(const std::string& name);

enum class Stream { Out, Err };
// Writes the bytes unchanged (no line-ending translation) and at once.
void write_bytes(Stream stream, std::string_view bytes);

// How the program answers the platform's soft stop (posix: SIGINT; Windows: CTRL_BREAK): by writing "stopped"
// and exiting with code 0, or by writing "ignored" and going on.
enum class StopAnswer { Exit, Ignore };
void answer_stop_requests(StopAnswer answer);

}  // namespace platform_child
