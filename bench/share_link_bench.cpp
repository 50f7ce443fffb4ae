// Parsing a subscription's worth of share links: 10,000 mixed links of all five kinds, one core.
//
// With ORVANE_BENCH_LINKS=<file> the links are also written there, one per line, for bench/share_link_node.mjs,
// which times Node's built-in WHATWG URL parser on the same links (see bench/README.md).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/import/share_link.h"

namespace {

// Generates a fixed list of share links once and times `parse_share_link` on it, first over the
// whole mix and then over one kind at a time. `make_link` turns an index into a link, taking ids
// and secrets from a single `Sequence` that is passed along, so a link's contents depend on the
// draws made before it. `mixed_links` keeps the finished list for both benchmarks. They fetch it
// before their timed loops, so neither generation nor the optional file output is measured.
constexpr std::size_t kLinkCount = 10'000;

// A small deterministic generator, so that every run (and the Node script) sees the same links.
class Sequence {
 public:
  std::uint32_t next() {
    // Unsigned arithmetic wraps modulo 2^64, which this recurrence relies on. The shift by 33
    // keeps the upper 31 bits, because the low bits of such a generator repeat after short cycles;
    // without it, the `% 16` in `hex` would pick digits from a very short pattern.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::string hex(std::size_t digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digits; ++i) out.push_back(kDigits[next() % 16]);
    return out;
  }
  // The literal 4 and a fill the version and variant positions of a random UUID, so the third and
  // fourth groups draw three digits instead of four and the usual 8-4-4-4-12 shape holds.
  std::string uuid() { return hex(8) + "-" + hex(4) + "-4" + hex(3) + "-a" + hex(3) + "-" + hex(12); }

 private:
  std::uint64_t state_ = 0x0123456789abcdefULL;
};

// These names are percent-encoded already, since `make_link` pastes them into the fragment without
// escaping them.
const char* const kCountries[] = {"%F0%9F%87%A9%F0%9F%87%AA%20%D0%93%D0%B5%D1%80%D0%BC%D0%B0%D0%BD%D0%B8%D1%8F",
                                  "%F0%9F%87%B3%F0%9F%87%B1%20Netherlands", "%F0%9F%87%AB%F0%9F%87%AE%20Finland",
                                  "%F0%9F%87%BA%F0%9F%87%B8%20USA%20%7C%20Premium"};

// The kind follows from index % 5, the name from index % 4 and, for VLESS and Shadowsocks, the
// form from index % 2. Steps of 5 alternate between even and odd, so both forms turn up equally
// often: 0 and 10 give VLESS with REALITY, 5 and 15 give VLESS over WebSocket with TLS.
std::string make_link(std::size_t index, Sequence& random) {
  const std::string host = "node" + std::to_string(index) + ".example-vpn.net";
  const std::string name = std::string(kCountries[index % 4]) + "%20%23" + std::to_string(index);
  switch (index % 5) {
    case 0:
      if (index % 2 == 0) {
        return "vless://" + random.uuid() + "@" + host +
               ":443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.microsoft.com&fp=chrome"
               "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=" +
               random.hex(16) + "&spx=%2F&type=tcp&headerType=none#" + name;
      }
      return "vless://" + random.uuid() + "@" + host + ":8443?encryption=none&security=tls&sni=" + host +
             "&alpn=h2%2Chttp%2F1.1&fp=firefox&type=ws&host=cdn.example.org&path=%2Fws%3Fed%3D2048#" + name;
    case 1:
      return "trojan://" + random.hex(24) + "@" + host + ":443?security=tls&sni=" + host +
             "&type=grpc&serviceName=trojan-grpc&mode=gun#" + name;
    case 2: {
      // VMess carries its settings as one base64-encoded JSON object, display name included, so
      // the fragment name built above is not used here.
      const std::string json = R"({"v":"2","ps":"Server )" + std::to_string(index) + R"(","add":")" + host +
                               R"(","port":"443","id":")" + random.uuid() +
                               R"(","aid":"0","scy":"auto","net":"ws","type":"none","host":")" + host +
                               R"(","path":"/vmess","tls":"tls","sni":")" + host + R"(","alpn":"","fp":"chrome"})";
      return "vmess://" + vpn_core::encode_base64(json);
    }
    case 3:
      if (index % 2 == 0) {
        // In this form only the method and password are encoded, in the URL-safe alphabet because
        // they stand in the user part of the URL. Index 8 takes this branch, index 3 the one
        // below.
        return "ss://" +
               vpn_core::encode_base64("chacha20-ietf-poly1305:" + random.hex(20), vpn_core::Base64Alphabet::UrlSafe,
                                       false) +
               "@" + host + ":8388#" + name;
      }
      // Here the method stays readable and only the key is base64. The 32 hex characters serve as
      // 32 raw bytes, the key length of this cipher.
      return "ss://2022-blake3-aes-256-gcm:" + vpn_core::encode_base64(random.hex(32)) + "@" + host + ":8388/#" + name;
    default:
      return "hysteria2://" + random.hex(16) + "@" + host + ":8443/?sni=" + host +
             "&alpn=h3&pinSHA256=" + random.hex(2) + ":" + random.hex(2) + ":" + random.hex(2) + "#" + name;
  }
}

const std::vector<std::string>& mixed_links() {
  // The static is filled on the first call only, from a freshly seeded generator, so the links do
  // not depend on which benchmark runs first.
  static const std::vector<std::string> links = [] {
    Sequence random;
    std::vector<std::string> out;
    out.reserve(kLinkCount);
    for (std::size_t i = 0; i < kLinkCount; ++i) out.push_back(make_link(i, random));
    if (const char* path = std::getenv("ORVANE_BENCH_LINKS")) {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      for (const std::string& link : out) file << link << '\n';
    }
    return out;
  }();
  return links;
}

void BM_ParseShareLinks10k(benchmark::State& state) {
  const std::vector<std::string>& links = mixed_links();
  // Checking the links once up front lets the timed loop ignore parse failures, which could
  // otherwise pass for fast parsing.
  for (const std::string& link : links) {
    if (!vpn_core::parse_share_link(link)) state.SkipWithError("a benchmark link does not parse");
  }
  for (auto _ : state) {
    for (const std::string& link : links) {
      auto parsed = vpn_core::parse_share_link(link);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * links.size()));
}
BENCHMARK(BM_ParseShareLinks10k)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The 2,000 links of one kind (the argument: 0 VLESS, 1 Trojan, 2 VMess, 3 Shadowsocks, 4 Hysteria 2).
void BM_ParseShareLinksOfKind(benchmark::State& state) {
  const std::vector<std::string>& all = mixed_links();
  std::vector<std::string> links;
  // The step of 5 mirrors the index % 5 in `make_link`: argument 3 collects links 3, 8, 13 and so
  // on up to 9998. Changing the number of kinds there means changing this step and the argument
  // range below.
  for (std::size_t i = static_cast<std::size_t>(state.range(0)); i < all.size(); i += 5) links.push_back(all[i]);
  for (auto _ : state) {
    for (const std::string& link : links) {
      auto parsed = vpn_core::parse_share_link(link);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * links.size()));
}
BENCHMARK(BM_ParseShareLinksOfKind)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
