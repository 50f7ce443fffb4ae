#pragma once
// Small file helpers for tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_test {

void write_text(const std::filesystem::path& path, std::string_view text);  // creates parent folders
std::optional<std::string> read_text(const std::filesystem::path& path);    // nullopt when missing

}  // namespace orvane_test
