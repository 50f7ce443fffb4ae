// The child program of the platform's process tests. Text that the tests compare is reported as hexadecimal
// digits, so that no line ending or code page of the pipe can change it.
//   platform_child report <variable> [arguments...]  "cwd <hex>", "env <hex>" (or "env unset"), "arg <hex>" each
//   platform_child stdin                            "stdin <bytes read until the end of standard input>"
//   platform_child write (out|err) <hex> ...        the bytes, written to each stream in the order given
//   platform_child lines <count>                    "line <n>" for n = 1..count, quickly
//   platform_child long-line <length>               <length> letters x and a line feed
//   platform_child exit <code>                      exits with that code
//   platform_child wait-for-stop                    "ready"; on a soft stop "stopped" and exit code 0
//   platform_child ignore-stop                      "ready"; on each soft stop "ignored"
//   platform_child sleep                            "ready", then nothing
//   platform_child await-file <path>                "ready"; "seen" once a file exists at the path
//   platform_child parent <count>                   starts <count> children "sleep" through the platform layer and
//                                                   prints "<pid> contained" or "<pid> loose" for each
//   (copied to "setup.exe")                         started as an update installer: writes "cwd <hex>" and
//                                                   "arg <hex>" for each argument to launched.txt beside itself
// Every child that waits ends by itself after ten minutes, so that none outlives a failed test for long.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/system_info.h"
#include "tests/platform/child/system.h"
#include "tests/platform/support/hex_text.h"

namespace {

using platform_child::Stream;
using platform_child::write_bytes;
using platform_test::hex;
using platform_test::unhex;

void say(std::string_view line) { write_bytes(Stream::Out, std::string(line) + "\n"); }

int idle() {
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}

int parent(const std::filesystem::path& self, int count) {
  std::vector<platform::ChildProcess> children;
  for (int index = 0; index < count; ++index) {
    auto child = platform::ChildProcess::spawn({self, {"sleep"}, {}, {}});
    if (!child) return 2;
    say(std::to_string(child->pid()) + (child->containment_failure() ? " loose" : " contained"));
    children.push_back(std::move(*child));
  }
  return idle();
}

// What an installer was started with, written whole under a temporary name first, so that a test that sees the
// file reads all of it.
int record_installer_launch(const std::filesystem::path& self, const std::vector<std::string>& args) {
  const std::filesystem::path record = self.parent_path() / "launched.txt";
  const std::filesystem::path partial = self.parent_path() / "launched.part";
  {
    std::ofstream out(partial, std::ios::binary);
    const auto directory = std::filesystem::current_path().u8string();
    out << "cwd " << hex(std::string(directory.begin(), directory.end())) << "\n";
    for (const std::string& arg : args) out << "arg " << hex(arg) << "\n";
  }
  std::filesystem::rename(partial, record);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform_child::arguments(argc, argv);
  if (const auto self = platform::executable_path(); self && self->filename() == "setup.exe") {
    return record_installer_launch(*self, args);
  }
  if (args.empty()) return 64;
  const std::string& mode = args[0];
  if (mode == "report" && args.size() >= 2) {
    const auto directory = std::filesystem::current_path().u8string();
    say("cwd " + hex(std::string(directory.begin(), directory.end())));
    const auto value = platform_child::environment_value(args[1]);
    say(value ? "env " + hex(*value) : "env unset");
    for (std::size_t index = 2; index < args.size(); ++index) say("arg " + hex(args[index]));
    return 0;
  }
  if (mode == "stdin") {
    std::size_t total = 0;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin)) total += got;
    say("stdin " + std::to_string(total));
    return 0;
  }
  if (mode == "write") {
    for (std::size_t index = 1; index + 1 < args.size(); index += 2) {
      write_bytes(args[index] == "err" ? Stream::Err : Stream::Out, unhex(args[index + 1]));
    }
    return 0;
  }
  if (mode == "lines" && args.size() == 2) {
    const int count = std::stoi(args[1]);
    std::string text;
    for (int line = 1; line <= count; ++line) text += "line " + std::to_string(line) + "\n";
    write_bytes(Stream::Out, text);
    return 0;
  }
  if (mode == "long-line" && args.size() == 2) {
    say(std::string(std::stoul(args[1]), 'x'));
    return 0;
  }
  if (mode == "exit" && args.size() == 2) return std::stoi(args[1]);
  if (mode == "wait-for-stop" || mode == "ignore-stop") {
    platform_child::answer_stop_requests(mode == "wait-for-stop" ? platform_child::StopAnswer::Exit
                                                                 : platform_child::StopAnswer::Ignore);
    say("ready");
    return idle();
  }
  if (mode == "sleep") {
    say("ready");
    return idle();
  }
  if (mode == "await-file" && args.size() == 2) {
    const auto path = std::filesystem::path(std::u8string(args[1].begin(), args[1].end()));
    say("ready");
    for (int tick = 0; tick < 60'000 && !std::filesystem::exists(path); ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    say(std::filesystem::exists(path) ? "seen" : "never seen");
    return idle();
  }
  if (mode == "parent" && args.size() == 2) {
    const auto self = std::filesystem::absolute(std::filesystem::path(argv[0]));
    return parent(self, std::stoi(args[1]));
  }
  return 64;
}
