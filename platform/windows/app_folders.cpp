#include "platform/app_folders.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace platform {
namespace {

// A wide call that fills a buffer and reports the length it needs when the buffer is too small.
template <typename Call>
std::optional<std::wstring> read_wide(Call call) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_app_data_dir() {
  auto value = read_wide([](wchar_t* data, DWORD size) { return GetEnvironmentVariableW(L"APPDATA", data, size); });
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> current_executable() {
  auto value = read_wide([](wchar_t* data, DWORD size) {
    const DWORD length = GetModuleFileNameW(nullptr, data, size);
    // A truncated name fills the whole buffer: report it as too small.
    return length == size ? size : length;
  });
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> current_directory() {
  auto value = read_wide([](wchar_t* data, DWORD size) { return GetCurrentDirectoryW(size, data); });
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace platform
