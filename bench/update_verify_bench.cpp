// The self-update's installer check and download on a 50 MiB installer: the verification (BLAKE2b-512 of the file
// and the two Ed25519 signatures) side by side with `minisign -V` on the same file, and the peak memory of a
// streamed download from a loopback host.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/base64.h"
#include "desktop/update/minisign.h"
#include "desktop/update/updater.h"

namespace {

// Prepares one signed installer and uses it to time verification inside the process, verification
// by the external minisign program, and a download through `Updater`. `installer` creates the
// files on first use and the benchmarks share them; each gives up early if `ready` is false. The
// download benchmark also samples this process's memory from /proc, and since its HTTP host runs
// in the same process, the host's memory counts towards that figure.
constexpr std::size_t kInstallerBytes = 50 * 1024 * 1024;

// Loads the whole file into memory, which suits the small key and signature files it is used for.
// A file that cannot be opened yields an empty string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One signed 50 MiB installer with its key pair, made by the real minisign program once per run.
struct SignedInstaller {
  // Members are initialised in the order they are declared, so `folder` must stay ahead of the two
  // paths built from it.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvane-update-bench";
  std::filesystem::path file = folder / "setup.exe";
  std::filesystem::path public_key = folder / "key.pub";
  bool ready = false;

  SignedInstaller() {
    // Clearing the folder first removes what an interrupted run may have left, so that key
    // generation does not meet an existing key pair.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
      // The enclosing braces close the stream, and so flush the file, before minisign reads it.
      std::ofstream out(file, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (std::size_t i = 0; i < kInstallerBytes / block.size(); ++i) {
        // The content depends on both the block and the position, so it is neither blank nor one
        // repeated byte. In block 0, position 1 gives 7919 >> 3 = 989, of which the cast keeps the
        // low eight bits, 221.
        for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>((i * 131 + j * 7919) >> 3);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    const std::string quiet = " >/dev/null 2>&1";
    // `-W` creates the key without a password, so nothing waits for input. Signing is attempted
    // only if key generation succeeded, and a missing minisign program makes the command fail,
    // which leaves `ready` false.
    ready =
        std::system(
            ("minisign -G -W -p '" + public_key.string() + "' -s '" + (folder / "key.sec").string() + "'" + quiet)
                .c_str()) == 0 &&
        std::system(
            ("minisign -S -s '" + (folder / "key.sec").string() + "' -m '" + file.string() + "'" + quiet).c_str()) == 0;
  }
  // Also deletes the downloads, which the last benchmark places inside this folder.
  ~SignedInstaller() { std::filesystem::remove_all(folder); }
  std::string signature() const { return read_all(file.string() + ".minisig"); }
};

SignedInstaller& installer() {
  // Constructed on the first call, so a run that filters out these benchmarks never writes the 50
  // MiB file, and destroyed at normal program exit.
  static SignedInstaller signed_installer;
  return signed_installer;
}

void BM_VerifyInstaller50MiB(benchmark::State& state) {
  SignedInstaller& signed_installer = installer();
  if (!signed_installer.ready) return state.SkipWithError("minisign could not sign");
  // The key and signature are parsed once before the loop, so the timing covers the file check
  // alone.
  const auto key = *orvane::parse_minisign_public_key(read_all(signed_installer.public_key));
  const auto signature = *orvane::parse_minisign_signature(signed_installer.signature());
  for (auto _ : state) {
    if (!orvane::verify_minisign_file(signed_installer.file, key, signature)) state.SkipWithError("not verified");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}
BENCHMARK(BM_VerifyInstaller50MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_MinisignVerify50MiB(benchmark::State& state) {
  SignedInstaller& signed_installer = installer();
  if (!signed_installer.ready) return state.SkipWithError("minisign could not sign");
  const std::string command =
      "minisign -Vq -p '" + signed_installer.public_key.string() + "' -m '" + signed_installer.file.string() + "'";
  for (auto _ : state) {
    // The time includes starting a shell and the minisign process as well as the check itself.
    if (std::system(command.c_str()) != 0) state.SkipWithError("minisign -V failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}
// The work happens in a child process, whose CPU time is not counted as this one's, so only
// wall-clock time is meaningful here.
BENCHMARK(BM_MinisignVerify50MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The process's resident-set figure ("VmRSS" or the peak "VmHWM") in bytes.
std::uint64_t resident_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "VmHWM:    2048 kB" is cut after the colon; `stoull` skips the blanks and
    // stops at the unit, giving 2048 * 1024 = 2097152 bytes.
    if (line.starts_with(field)) return std::stoull(line.substr(line.find(':') + 1)) * 1024;
  }
  return 0;
}

// Starts the peak over again at the current resident set (Linux: "5" to clear_refs).
void reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  // The text is flushed when the stream is destroyed on return, so the reset has been issued by
  // the time the caller goes on.
  clear << "5";
}

void BM_DownloadInstaller50MiB(benchmark::State& state) {
  SignedInstaller& signed_installer = installer();
  if (!signed_installer.ready) return state.SkipWithError("minisign could not sign");
  httplib::Server server;
  // Served from the file in pieces, so the host's own memory stays out of the figure.
  server.Get("/setup.exe", [&](const httplib::Request&, httplib::Response& response) {
    // The content is sent after this handler has returned, so the provider lambda shares ownership
    // of the stream to keep it open.
    auto in = std::make_shared<std::ifstream>(signed_installer.file, std::ios::binary);
    response.set_content_provider(kInstallerBytes, "application/octet-stream",
                                  [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    // At most 64 KiB is sent per call. The library calls again
                                    // with a larger offset until the full length is delivered,
                                    // about 800 calls for 50 MiB.
                                    std::string piece(std::min<std::size_t>(length, 64 * 1024), '\0');
                                    in->seekg(static_cast<std::streamoff>(offset));
                                    in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                                    return sink.write(piece.data(), static_cast<std::size_t>(in->gcount()));
                                  });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  orvane::UpdaterSettings settings;
  settings.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/latest.json";
  settings.public_key = vpn_core::encode_base64(read_all(signed_installer.public_key));
  settings.downloads_dir = signed_installer.folder / "downloads";
  auto updater = orvane::Updater::make(settings);
  // The update is filled in by hand, so `download` can be called directly and the host needs no
  // handler for latest.json.
  const orvane::FoundUpdate update{"0.3.0", std::nullopt, "http://127.0.0.1:" + std::to_string(port) + "/setup.exe",
                                   signed_installer.signature()};
  std::uint64_t peak_above = 0;
  for (auto _ : state) {
    // The starting level is read before the peak is reset, so growth during the download is
    // measured against it.
    const std::uint64_t before = resident_bytes("VmRSS:");
    reset_peak_resident();
    auto downloaded = updater->download(update, nullptr);
    if (!downloaded) {
      state.SkipWithError(downloaded.error().text.c_str());
      break;
    }
    const std::uint64_t peak = resident_bytes("VmHWM:");
    // The values are unsigned, so the guard turns a peak below the start into 0 instead of a huge
    // number. A start of 30 MiB and a peak of 42 MiB give 12 MiB, and the largest result of the
    // iterations is kept.
    peak_above = std::max(peak_above, peak > before ? peak - before : 0);
  }
  server.stop();
  serving.join();
  state.counters["peak_above_start_MiB"] = static_cast<double>(peak_above) / (1024.0 * 1024.0);
  // Relates the growth to the installer's size: 12 MiB gives 0.24, while a value near 1 would
  // suggest that the whole file was held in memory.
  state.counters["peak_over_file"] = static_cast<double>(peak_above) / static_cast<double>(kInstallerBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}
BENCHMARK(BM_DownloadInstaller50MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
