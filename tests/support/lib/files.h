#pragma once
// Small file helpers for tests.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_test {

void write_text(const std::filesystem::path& path, std::string_view text);  // creates parent folders
std::optional<std::string> read_text(const std::filesystem::path& path);    // nullopt when missing

// Every regular file below the folder, by relative path, with its content; empty when the folder is missing.
std::map<std::string, std::string> file_tree(const std::filesystem::path& folder);

}  // namespace orvane_test
