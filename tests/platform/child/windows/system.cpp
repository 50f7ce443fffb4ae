/*
 * Arguments and environment values are read through the wide Windows calls and converted to UTF-8,
 * and output is written to the standard handles without a C runtime stream in between. The system
 * runs a console control handler on a thread of its own, so it can report a stop through
 * write_bytes while the main thread sleeps.
 */
#include <windows.h>
// CommandLineToArgvW is declared by shellapi.h, which needs the types of windows.h.
#include <shellapi.h>

#include "tests/platform/child/system.h"

namespace platform_child {
namespace {

std::string utf8(std::wstring_view text) {
  // A length of zero makes the conversion call fail, so empty text is answered here.
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

BOOL WINAPI exit_on_stop(DWORD event) {
  // FALSE passes other events on to the next handler, in the end the default one, which ends the
  // process.
  if (event != CTRL_BREAK_EVENT) return FALSE;
  write_bytes(Stream::Out, "stopped\n");
  ExitProcess(0);
}

BOOL WINAPI report_ignored_stop(DWORD event) {
  if (event == CTRL_BREAK_EVENT) write_bytes(Stream::Out, "ignored\n");
  return TRUE;
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int index = 1; index < count; ++index) out.push_back(utf8(wide_arguments[index]));
  LocalFree(wide_arguments);
  return out;
}

std::optional<std::string> environment_value(const std::string& name) {
  const std::wstring wide_name = wide(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // The size counts the terminating null, so a variable that is set but empty gives 1 and is not
  // taken for unset. For "abc" the first call gives 4 and the second 3, and the resize drops the
  // null.
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return utf8(value);
}

void write_bytes(Stream stream, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void answer_stop_requests(StopAnswer answer) {
  SetConsoleCtrlHandler(answer == StopAnswer::Exit ? exit_on_stop : report_ignored_stop, TRUE);
}

}  // namespace platform_child
