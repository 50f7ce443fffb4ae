#include "output.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace fake_core {
namespace {

std::mutex output_mutex;
Flavour current_flavour = Flavour::Xray;
const auto started = std::chrono::steady_clock::now();

void write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string xray_line(Level level, std::string_view text) {
  static constexpr const char* markers[] = {"[Debug]", "[Info]", "[Warning]", "[Error]"};
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &parts);
  return std::string(stamp) + ".000000 " + markers[static_cast<int>(level)] + " " + std::string(text) + "\n";
}

std::string singbox_line(Level level, std::string_view text) {
  static constexpr const char* words[] = {"\x1b[37mDEBUG\x1b[0m", "\x1b[36mINFO\x1b[0m", "\x1b[33mWARN\x1b[0m",
                                          "\x1b[31mERROR\x1b[0m"};
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "[%04lld] ", static_cast<long long>(seconds.count() % 10000));
  return std::string(words[static_cast<int>(level)]) + stamp + std::string(text) + "\n";
}

}  // namespace

void set_flavour(Flavour flavour) { current_flavour = flavour; }

void log_line(Level level, std::string_view text) {
  std::lock_guard lock(output_mutex);
  if (current_flavour == Flavour::Xray) {
    write_fd(STDOUT_FILENO, xray_line(level, text));
  } else {
    write_fd(STDERR_FILENO, singbox_line(level, text));
  }
}

void stream_lines(int lines_per_second, std::optional<int> seconds, const std::function<std::string(long long)>& text) {
  const int steps_per_second = std::clamp(lines_per_second, 1, 1000);
  const int per_step = std::max(1, lines_per_second / steps_per_second);
  const auto step_length = std::chrono::microseconds(1'000'000 / steps_per_second);
  const auto start = std::chrono::steady_clock::now();
  long long written = 0;
  for (long long step = 0; !seconds || step < static_cast<long long>(*seconds) * steps_per_second; ++step) {
    std::string batch;
    for (int i = 0; i < per_step; ++i) {
      const std::string line = text(++written);
      batch += current_flavour == Flavour::Xray ? xray_line(Level::Info, line) : singbox_line(Level::Info, line);
    }
    write_raw(current_flavour == Flavour::SingBox, batch);
    std::this_thread::sleep_until(start + step_length * (step + 1));
  }
}

void flood(int lines_per_second, int seconds, int delay_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  log_line(Level::Info, "core: flood starting");
  long long sent = 0;
  stream_lines(lines_per_second, seconds, [&sent](long long n) {
    sent = n;
    return "outbound: tunneling request to tcp:www.example.org:443, flood line " + std::to_string(n - 1);
  });
  log_line(Level::Info, "core: flood over after " + std::to_string(sent) + " lines");
}

void write_raw(bool to_stderr, std::string_view bytes) {
  std::lock_guard lock(output_mutex);
  write_fd(to_stderr ? STDERR_FILENO : STDOUT_FILENO, bytes);
}

}  // namespace fake_core
