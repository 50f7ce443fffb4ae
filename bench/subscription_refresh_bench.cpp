// A subscription refresh at the scale of a large provider: 5,000 share links downloaded from a loopback panel,
// read, merged into the store over the previous download of the same subscription, and saved (flush included).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "core/app/app.h"
#include "core/app/import_text.h"
#include "core/app/subscription_refresh.h"

namespace {

namespace fs = std::filesystem;
using namespace vpn_core;

// Runs a small HTTP server on its own thread in this process and lets a complete app instance
// refresh a subscription from it. The first import, which creates the subscription and fills the
// store, happens before timing starts; the loop then repeats only the refresh. As the server keeps
// sending the same body, a refresh meets the links that the previous one stored.
constexpr int kLinks = 5000;

std::string provider_body() {
  std::string body;
  for (int i = 0; i < kLinks; ++i) {
    body += "vless://c2f3e4d5-0000-4000-8000-000000000001@node" + std::to_string(i) +
            ".example.com:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.example.org&fp=chrome"
            "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2&type=tcp#%D0%A1%D0%B5%D1%80%D0%B2"
            "%D0%B5%D1%80%20%E2%84%96" +
            std::to_string(i) + "\n";
  }
  return body;
}

void BM_RefreshSubscription5kLinks(benchmark::State& state) {
  const std::string body = provider_body();
  httplib::Server server;
  // The handler runs on the server's threads and reads `body` by reference, so `body` has to
  // outlive the `stop` and `join` below.
  server.Get("/sub/token", [&](const httplib::Request&, httplib::Response& response) {
    response.set_header("profile-title", "Provider");
    response.set_content(body, "text/plain");
  });
  // Binding comes before the thread starts, so the port chosen by the system is known here;
  // listening blocks and therefore needs a thread of its own.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // `mkdtemp` replaces the trailing X characters in place, which is why it gets a writable string.
  std::string pattern = (fs::temp_directory_path() / "orvane-refresh-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  {
    // The app lives in this inner scope so that it is destroyed before the server stops and its
    // directory is deleted.
    auto app = build_app(dir / "client", std::nullopt, std::nullopt);
    if (!app) {
      state.SkipWithError(app.error().message().c_str());
    } else {
      (*app)->settings_lock.lock()->provider_configs = false;
      auto imported = import_text(**app, "http://127.0.0.1:" + std::to_string(port) + "/sub/token");
      if (!imported || imported->added != kLinks) {
        state.SkipWithError("the first download failed");
      } else {
        // The id is copied out, and the store lock is released at the end of this statement,
        // before any refresh begins.
        const Uuid id = (*app)->store_lock.lock()->data().subscriptions.front().id;
        for (auto _ : state) {
          auto permit = (*app)->subscriptions_lock.try_acquire();
          auto count = refresh_subscription(**app, id);
          if (!count || *count != kLinks) state.SkipWithError("refresh failed");
        }
      }
    }
  }
  // `stop` makes the listening call return, which lets `join` finish; destroying a thread that is
  // still joinable would end the process.
  server.stop();
  serving.join();
  fs::remove_all(dir);
}
BENCHMARK(BM_RefreshSubscription5kLinks)->Unit(benchmark::kMillisecond);

}  // namespace
