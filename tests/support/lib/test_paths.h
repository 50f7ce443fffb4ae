#pragma once
// Where the tests find their committed data and the stand-in programs built beside them.

#include <filesystem>

namespace orvane_test {

std::filesystem::path test_data_dir();
std::filesystem::path support_bin_dir();

}  // namespace orvane_test
