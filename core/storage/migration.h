#pragma once
// Carrying the kept files over from the folder of the program's former identifier.

#include <cstddef>
#include <filesystem>

#include "core/base/core_error.h"

namespace vpn_core {

// Copies former/data and former/bin into the same folders of the data directory: only files (no links, no
// folders) whose names end in .json, .exe or .dat and do not start with ".", never over anything that exists.
// Returns how many files were copied. Every copy goes through the atomic writer, so an interrupted start leaves
// either no file or a whole one (a partial copy would otherwise block that file forever, as nothing is
// overwritten). The former folder is never changed. Nothing happens when it does not exist, is not a folder, or
// is the data directory itself.
Result<std::size_t> migrate_former_dir(const std::filesystem::path& data_dir, const std::filesystem::path& former_dir);

// True when both paths name the same folder component by component (trailing separators and "." ignored).
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vpn_core
