// Recognising and reading subscription bodies of the sizes panels send: link lists, their base64 form and
// arrays of Xray documents.

#include <benchmark/benchmark.h>

#include <string>

#include "core/base/base64.h"
#include "core/base/log.h"
#include "core/import/subscription_body.h"

namespace {

// Generates subscription bodies as text and times `parse_subscription_body` on them in three
// shapes: a plain link list that opens with a title line, that same list in base64, and a JSON
// array of Xray documents. A body is built before its loop starts, so only recognition and parsing
// are measured, and throughput is reported in bytes of the body as received. The benchmarks first
// call `quiet_log`, which switches logging off for the whole process.
std::string link_list(int count) {
  std::string text = "#profile-title: Провайдер\n";
  for (int i = 0; i < count; ++i) {
    text += "vless://c2f3e4d5-0000-4000-8000-000000000001@node" + std::to_string(i) +
            ".example.com:443?type=tcp&security=reality&sni=www.example.org&fp=chrome&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUl"
            "XA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2&flow=xtls-rprx-vision#%F0%9F%87%B3%F0%9F%87%B1%20Node%20" +
            std::to_string(i) + "\n";
  }
  return text;
}

// Joins the documents by hand into one array, with a comma before all but the first, so a count of
// 0 gives "[]". The documents differ only in their remarks and all name the same server.
std::string xray_array(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ",";
    // The raw string runs over several lines, and its line breaks and indentation become part of
    // the body. They fall between JSON tokens, where whitespace is allowed; a break inside a
    // quoted value would make the document invalid.
    text += R"({"remarks": "Node )" + std::to_string(i) + R"(", "log": {"loglevel": "warning"},
      "routing": {"domainStrategy": "IPIfNonMatch", "rules": [{"type": "field", "outboundTag": "direct",
      "domain": ["geosite:private"]}]}, "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext":
      [{"address": "node.example.com", "port": 443, "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001",
      "flow": "xtls-rprx-vision", "encryption": "none"}]}]}, "streamSettings": {"network": "tcp", "security":
      "reality", "realitySettings": {"serverName": "www.example.org", "fingerprint": "chrome", "publicKey":
      "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw", "shortId": "6ba85179e30d4fc2"}}}, {"tag": "direct",
      "protocol": "freedom"}]})";
  }
  return text + "]";
}

void quiet_log() {
  // The static initialiser runs once, however often the benchmark library calls the functions
  // below. The variable is set before the reload so that the reload can see it, and the last
  // argument of `setenv` replaces a value already in the environment.
  static const bool done = [] {
    setenv("ORVANE_LOG", "off", 1);
    vpn_core::log::reload_directives();
    return true;
  }();
  (void)done;
}

void BM_LinkListBody(benchmark::State& state) {
  quiet_log();
  const std::string body = link_list(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vpn_core::parse_subscription_body(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_LinkListBody)->Arg(100)->Arg(2000);

void BM_Base64LinkListBody(benchmark::State& state) {
  quiet_log();
  const std::string body = vpn_core::encode_base64(link_list(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(vpn_core::parse_subscription_body(body));
  // The size counted is that of the encoded text, about 4 bytes for every 3 of the list, so this
  // rate is not directly comparable with the plain list's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_Base64LinkListBody)->Arg(100)->Arg(2000);

void BM_XrayJsonBody(benchmark::State& state) {
  quiet_log();
  const std::string body = xray_array(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vpn_core::parse_subscription_body(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_XrayJsonBody)->Arg(50)->Arg(1000);

}  // namespace
