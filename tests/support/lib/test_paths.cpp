/*
 * Hands out folder paths that the build supplies as compile-time definitions.
 */
#include "tests/support/lib/test_paths.h"

namespace orvane_test {

std::filesystem::path test_data_dir() { return ORVANE_TEST_DATA_DIR; }
std::filesystem::path support_bin_dir() { return ORVANE_SUPPORT_BIN_DIR; }

}  // namespace orvane_test
