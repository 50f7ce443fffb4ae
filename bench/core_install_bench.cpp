// Installing a core from a 30 MiB archive served on loopback, and the memory it takes above what the program
// held before: the archive is kept once (downloaded, hashed in place and read by the extractor without copies),
// and each extracted file is held alone before its atomic write.
//
// Memory is counted exactly for the C++ heap (bench/heap_counter.h), which is where the archive and the extracted
// files live; libcurl's and libarchive's own buffers are a few hundred KiB on top.

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "bench/heap_counter.h"
#include "core/connection/core_digest.h"
#include "core/connection/core_files.h"
#include "core/connection/core_install.h"
#include "platform/core_assets.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t value = generator();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  return bytes;
}

la_ssize_t append_to(struct archive*, void* target, const void* data, size_t length) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(data), length);
  return static_cast<la_ssize_t>(length);
}

// A zip of 30 MiB that does not compress: the executable (20 MiB) and the two databases (6 and 4 MiB).
std::string xray_archive() {
  std::string zip;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_open(writer, &zip, nullptr, append_to, nullptr);
  const std::pair<const char*, std::size_t> files[] = {
      {"xray", 20 * kMiB}, {"geoip.dat", 6 * kMiB}, {"geosite.dat", 4 * kMiB}};
  unsigned seed = 1;
  for (const auto& [name, size] : files) {
    const std::string content = random_bytes(size, seed++);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return zip;
}

std::int64_t max_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

void BM_InstallCoreFrom30MiBArchive(benchmark::State& state) {
  const platform::CoreAssets assets = platform::xray_assets();
  const std::string asset_name(assets.archive.exact);
  const std::string archive = xray_archive();
  const std::string digest = vpn_core::sha256_hex(std::string_view(archive));

  httplib::Server server;
  std::string listing;
  server.Get("/repos/XTLS/Xray-core/releases/latest", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(listing, "application/json");
  });
  // Served from the one buffer above, so the server side adds no copy of its own.
  server.Get("/download/archive", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        archive.size(), "application/zip", [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return sink.write(archive.data() + offset, std::min<std::size_t>(length, 256 * 1024));
        });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  listing = R"({"tag_name":"v25.1.30","assets":[{"name":")" + asset_name + R"(","browser_download_url":")" + base +
            R"(/download/archive","size":)" + std::to_string(archive.size()) + R"(,"digest":"sha256:)" + digest +
            R"("}]})";

  const auto data_dir = std::filesystem::temp_directory_path() / ("orvane-install-bench-" + std::to_string(getpid()));
  auto client = vpn_core::build_http_client(std::nullopt).value();
  vpn_core::Gate gate;
  auto log = vpn_core::make_log_channel();
  const vpn_core::CoreInstallContext context{
      .data_dir = data_dir,
      .releases_url = base,
      .http_client = client,
      .install_gate = gate,
      .current_status = [] { return vpn_core::Status{}; },
      .log = log,
      .report_progress = [](const vpn_core::DownloadProgress&) {},
  };

  std::int64_t worst_heap = 0;
  const std::int64_t rss_before = max_rss_bytes();
  for (auto _ : state) {
    std::int64_t peak = 0;
    auto result = [&] {
      const orvane_bench::HeapCount count;
      auto installed = vpn_core::install_core(context, vpn_core::CoreKind::Xray);
      peak = count.peak();
      return installed;
    }();
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      break;
    }
    worst_heap = std::max(worst_heap, peak);
  }
  const std::int64_t rss_growth = max_rss_bytes() - rss_before;

  const double archive_bytes = static_cast<double>(archive.size());
  state.counters["archive_MiB"] = archive_bytes / kMiB;
  state.counters["peak_heap_MiB"] = static_cast<double>(worst_heap) / kMiB;
  state.counters["peak_heap_x_archive"] = static_cast<double>(worst_heap) / archive_bytes;
  state.counters["max_rss_growth_MiB"] = static_cast<double>(rss_growth) / kMiB;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(archive.size()));

  server.stop();
  serving.join();
  std::error_code ignored;
  std::filesystem::remove_all(data_dir, ignored);
}
BENCHMARK(BM_InstallCoreFrom30MiBArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
