// A stand-in for the Xray and sing-box cores. Installed under either name, it answers "version", and for
// "run -c <document>" opens the document's inbound ports on 127.0.0.1, relays SOCKS5 and HTTP proxy traffic to
// loopback destinations, serves Xray's metrics, prints core-like log lines and stops on SIGINT or SIGTERM.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "behaviour.h"
#include "counters.h"
#include "document.h"
#include "memory.h"
#include "metrics.h"
#include "net.h"
#include "output.h"
#include "relay.h"

namespace fake_core {
namespace {

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
}

[[noreturn]] void finish(int code) {
  std::fflush(nullptr);
  _exit(code);
}

std::string core_name(Flavour flavour) { return flavour == Flavour::Xray ? "Xray" : "sing-box"; }

int answer_version(Flavour flavour, const Behaviour& behaviour) {
  std::string first = behaviour.version_line.value_or(
      flavour == Flavour::Xray ? "Xray 25.1.30 (Xray, Penetrates Everything.) 9f9bb25 (go1.24.0 linux/amd64)"
                               : "sing-box version 1.11.4");
  std::string rest =
      flavour == Flavour::Xray ? "A unified platform for anti-censorship.\n" : "\nEnvironment: go1.23.6 linux/amd64\n";
  write_raw(false, first + "\n" + rest);
  return 0;
}

void write_file_to(bool to_stderr, const std::optional<std::string>& path) {
  if (!path) return;
  std::ifstream file(*path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  write_raw(to_stderr, content.str());
}

[[noreturn]] void fail_to_start(Flavour flavour, const std::string& reason, int code) {
  if (flavour == Flavour::Xray) {
    write_raw(false, "Failed to start: main: failed to load config files > " + reason + "\n");
  } else {
    write_raw(true, "\x1b[31mFATAL\x1b[0m[0000] " + reason + "\n");
  }
  finish(code);
}

// As the cores end when another program holds a port they were given: Xray (the start of its features fails, so
// it exits with -1) names the inbound, or the metrics listener by its address alone; sing-box names the inbound.
[[noreturn]] void fail_to_listen(Flavour flavour, const Listener& listener) {
  const std::string where = "127.0.0.1:" + std::to_string(listener.port);
  const std::string refusal = "listen tcp " + where + ": bind: address already in use";
  if (flavour == Flavour::SingBox) {
    write_raw(true, "\x1b[31mFATAL\x1b[0m[0000] start service: start inbound/" + listener.protocol + "[" +
                        listener.tag + "]: " + refusal + "\n");
    finish(1);
  }
  if (listener.role == ListenerRole::Metrics) {
    write_raw(false, "Failed to start: " + refusal + "\n");
  } else {
    write_raw(false, "Failed to start: app/proxyman/inbound: failed to listen TCP on " + std::to_string(listener.port) +
                         " > transport/internet: failed to listen on address: " + where +
                         " > transport/internet/tcp: failed to listen TCP on " + where + " > " + refusal + "\n");
  }
  finish(255);
}

// Until the test makes the file, or a few minutes, so that a test gone wrong still ends.
void wait_for_file(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  std::error_code ignored;
  while (!std::filesystem::exists(path, ignored) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void accept_loop(int listener, Listener role, const Document* document) {
  while (true) {
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (role.role == ListenerRole::Metrics) {
      std::thread(serve_metrics_connection, client, std::cref(*document)).detach();
    } else {
      std::thread(serve_proxy_connection, client).detach();
    }
  }
}

int run(Flavour flavour, const std::string& document_path, const Behaviour& behaviour) {
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = behaviour.ignore_soft_stop ? SIG_IGN : on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (flavour == Flavour::Xray) {
    write_raw(false,
              "Xray 25.1.30 (Xray, Penetrates Everything.) 9f9bb25 (go1.24.0 linux/amd64)\n"
              "A unified platform for anti-censorship.\n");
    log_line(Level::Info, "infra/conf/serial: Reading config: &{Name:" + document_path + " Format:json}");
  } else {
    log_line(Level::Info, "network: updated default interface lo, index 1");
  }
  write_file_to(false, behaviour.stdout_file);
  write_file_to(true, behaviour.stderr_file);
  if (behaviour.fail_line) {
    write_raw(flavour == Flavour::SingBox, *behaviour.fail_line + "\n");
    finish(behaviour.fail_code);
  }

  // Kept for the whole run: the accept threads read it.
  static Document document;
  auto read = read_document(document_path, flavour);
  if (!read) fail_to_start(flavour, read.error(), flavour == Flavour::Xray ? 23 : 1);
  document = std::move(*read);

  if (behaviour.listen_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.listen_delay_ms));
  if (!behaviour.never_listen) {
    // Every port is bound before any listens, so a port taken by another program ends the stand-in before any of
    // its ports has accepted a connection. Real cores open their inbounds one after the other, so the SOCKS port
    // may accept while the HTTP port does not listen yet (v2ray 4.34 does so in about four starts out of ten);
    // FAKE_CORE_HTTP_GATE_FILE holds that gap open until the test ends it. Only the HTTP inbound waits: the metrics
    // port comes from a search for a free port, in the range every program's bind to port 0 draws from, and held
    // unbound for the gap another program may take it.
    std::vector<int> fds(document.listeners.size(), -1);
    const auto bind_listener = [&](std::size_t i) {
      const Listener& listener = document.listeners[i];
      fds[i] = bind_loopback(listener.port);
      if (fds[i] < 0) fail_to_listen(flavour, listener);
    };
    const auto start_accepting = [&](std::size_t i) {
      const Listener& listener = document.listeners[i];
      if (!listen_on(fds[i])) fail_to_listen(flavour, listener);
      std::string where = "127.0.0.1:" + std::to_string(listener.port);
      log_line(Level::Info, "inbound/" + listener.protocol + "[" + listener.tag + "]: tcp server started at " + where);
      std::thread(accept_loop, fds[i], listener, &document).detach();
    };
    const auto later = [&](std::size_t i) {
      const Listener& listener = document.listeners[i];
      return behaviour.http_gate_file && listener.role == ListenerRole::Proxy && listener.protocol == "http";
    };
    for (const bool later_round : {false, true}) {
      if (later_round && behaviour.http_gate_file) wait_for_file(*behaviour.http_gate_file);
      for (std::size_t i = 0; i < document.listeners.size(); ++i) {
        if (later(i) == later_round) bind_listener(i);
      }
      for (std::size_t i = 0; i < document.listeners.size(); ++i) {
        if (later(i) == later_round) start_accepting(i);
      }
    }
  }
  if (document.tun) log_line(Level::Info, "inbound/tun[tun-in]: started at a stand-in adapter (nothing opened)");
  log_line(flavour == Flavour::Xray ? Level::Warning : Level::Info, "core: " + core_name(flavour) + " started");
  if (behaviour.flood_lines_per_second > 0) {
    std::thread(flood, behaviour.flood_lines_per_second, behaviour.flood_seconds, behaviour.flood_delay_ms).detach();
  }
  if (behaviour.take_memory_mib > 0) std::thread(take_memory, behaviour.take_memory_mib).detach();
  // The chatter of a busy proxy: access-log lines for as long as the core runs.
  if (behaviour.log_lines_per_second > 0) {
    std::thread(stream_lines, behaviour.log_lines_per_second, std::nullopt, [](long long n) {
      return "proxy/socks: [" + std::to_string(n) + "] accepted tcp:dest.test:443 [socks-in -> proxy]";
    }).detach();
  }

  auto started = std::chrono::steady_clock::now();
  // Traffic that grows without any traffic, in ten equal steps a second.
  constexpr int kTrafficSteps = 10;
  const bool counting = behaviour.traffic_bytes_per_second > 0;
  while (true) {
    int wait_ms = counting ? 1000 / kTrafficSteps : 1000;
    if (counting) {
      const std::uint64_t bytes = static_cast<std::uint64_t>(behaviour.traffic_bytes_per_second / kTrafficSteps);
      add_uplink(bytes);
      add_downlink(bytes);
    }
    if (behaviour.die_after_ms) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      long long left = *behaviour.die_after_ms - elapsed.count();
      if (left <= 0) {
        write_raw(true, "panic: the stand-in core was told to die\n");
        finish(behaviour.die_code);
      }
      wait_ms = static_cast<int>(std::min<long long>(left, wait_ms));
    }
    pollfd stop{stop_pipe[0], POLLIN, 0};
    if (poll(&stop, 1, wait_ms) > 0) {
      log_line(Level::Info, "core: " + core_name(flavour) + " stopping on signal");
      finish(0);
    }
  }
}

}  // namespace
}  // namespace fake_core

int main(int argc, char** argv) {
  using namespace fake_core;
  std::string program = std::filesystem::path(argc > 0 ? argv[0] : "xray").filename().string();
  Flavour flavour = program.find("sing-box") != std::string::npos ? Flavour::SingBox : Flavour::Xray;
  set_flavour(flavour);
  Behaviour behaviour = behaviour_from_environment(flavour);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "version") return answer_version(flavour, behaviour);
  if (args.size() == 3 && args[0] == "run" && args[1] == "-c") return run(flavour, args[2], behaviour);
  write_raw(true, "usage: " + program + " version | run -c <document>\n");
  return 64;
}
