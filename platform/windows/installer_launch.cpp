#include "platform/installer_launch.h"

#include <windows.h>
// shellapi.h needs the types of windows.h, so it comes after it.
#include <shellapi.h>

#include <optional>
#include <string>

#include "platform/system_programs.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

enum class InstallerKind { Msi, Exe };

std::optional<InstallerKind> installer_kind(const std::filesystem::path& installer) {
  std::wstring extension = installer.extension().wstring();
  for (wchar_t& c : extension) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  if (extension == L".msi") return InstallerKind::Msi;
  if (extension == L".exe") return InstallerKind::Exe;
  return std::nullopt;
}

const wchar_t* msi_mode_switch(InstallMode mode) {
  switch (mode) {
    case InstallMode::Passive:
      return L" /passive";
    case InstallMode::BasicUi:
      return L" /qb";
    case InstallMode::Quiet:
      return L" /quiet";
  }
  return L" /passive";
}

const wchar_t* exe_mode_switch(InstallMode mode) {
  switch (mode) {
    case InstallMode::Passive:
      return L"/P";
    case InstallMode::BasicUi:
      return L"";
    case InstallMode::Quiet:
      return L"/S";
  }
  return L"/P";
}

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "системная ошибка " + std::to_string(code);
  return from_wide(text) + " (код " + std::to_string(code) + ")";
}

}  // namespace

std::string_view release_platform_key() { return "windows-x86_64"; }

std::expected<void, std::string> check_installer_launch(const std::filesystem::path& installer) {
  if (!installer_kind(installer)) return std::unexpected(std::string("неизвестный вид установщика"));
  if (*installer_kind(installer) == InstallerKind::Msi && !system_program("msiexec")) {
    return std::unexpected(std::string("не найден системный msiexec.exe"));
  }
  return {};
}

std::expected<void, std::string> launch_installer(const std::filesystem::path& installer, InstallMode mode) {
  if (auto checked = check_installer_launch(installer); !checked) return checked;
  std::wstring file;
  std::wstring parameters;
  if (*installer_kind(installer) == InstallerKind::Msi) {
    file = system_program("msiexec")->wstring();
    parameters = L"/i \"" + installer.wstring() + L"\"" + msi_mode_switch(mode);
  } else {
    file = installer.wstring();
    parameters = exe_mode_switch(mode);
  }
  const std::wstring folder = installer.parent_path().wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // A failure comes back as text for the page, never as a message box of the system.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return std::unexpected(system_error_text(GetLastError()));
}

}  // namespace platform
