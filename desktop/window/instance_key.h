#pragma once
// The name under which the running instance is found by a later start: one per data folder, and so one per user
// (each user has an application-data folder of their own; tests with a folder of their own stay apart).

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

std::string instance_key(const std::optional<std::filesystem::path>& data_dir);

}  // namespace orvane
