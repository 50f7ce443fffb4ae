#pragma once
// What the shell starts outside itself besides its own elevated copy (platform/elevation.h): the file manager on
// a folder, without waiting for it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace platform {

std::uint32_t current_process_id();

// Shows the folder in the file manager (Windows: "explorer.exe" with the path as its only argument; posix:
// "xdg-open"). Fails only when the program cannot be started; handles to it are closed at once.
std::expected<void, std::error_code> open_folder(const std::filesystem::path& folder);

}  // namespace platform
