// Core archives are checked against their digest before extraction, but the extractor must still survive any
// bytes: no crash, and nothing but the wanted names ever appears in the folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/connection/core_archive.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvane-archive-fuzz-" + std::to_string(getpid())) / "bin";
  static const std::vector<vpn_core::WantedCoreFile> wanted = {
      {"xray", true, true}, {"geoip.dat", false, false}, {"sing-box", false, true}};
  const std::string_view bytes = orvane_fuzz::input_text(data, size);
  for (auto format : {platform::CoreArchiveFormat::Zip, platform::CoreArchiveFormat::TarGz}) {
    (void)vpn_core::extract_core_archive(bytes, format, folder, wanted);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.parent_path(), error)) {
      if (entry.path() != folder) std::abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const auto name = entry.path().filename().string();
      if (name != "xray" && name != "geoip.dat" && name != "sing-box") std::abort();
    }
    std::filesystem::remove_all(folder, error);
  }
  return 0;
}
