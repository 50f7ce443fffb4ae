// Debian's v2ray 4.34 dressed as the Xray core, so that the end-to-end tests run the documents Orvane writes
// through a real proxy engine. Installed as <data>/bin/xray, it gives v2ray Xray's command line:
//
//   version        runs `v2ray -version` and prints its answer with the leading "V2Ray" named "Xray", which is
//                  the word the version probe looks for;
//   run -c <file>  replaces itself (exec, not a child: signals, output and the exit code are v2ray's own) with
//                  `v2ray -config <copy>`, the copy being <file> with one change;
//   run -test -c <file>
//                  the same with `-test`: v2ray reads the document, reports "Configuration OK." or its error, and
//                  ends.
//
// The one change: v2ray 4.34 refuses the sniffing destination "quic" (`unknown protocol: quic`), which Xray knows,
// so "quic" is taken out of every inbound's sniffing "destOverride" list. Nothing else of the document is touched;
// a document that is not JSON is handed over as it is, for v2ray to refuse.
//
// The v2ray executable is /usr/bin/v2ray, or the path in ORVANE_TEST_V2RAY.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string v2ray_path() {
  const char* configured = std::getenv("ORVANE_TEST_V2RAY");
  return configured != nullptr && *configured != '\0' ? configured : "/usr/bin/v2ray";
}

[[noreturn]] void exec_v2ray(const std::vector<std::string>& arguments) {
  const std::string exe = v2ray_path();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  std::fprintf(stderr, "v2ray_as_xray: cannot run %s\n", exe.c_str());
  std::_Exit(127);
}

int answer_version() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    exec_v2ray({"-version"});
  }
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);

  constexpr std::string_view kMarker = "V2Ray";
  if (output.starts_with(kMarker)) output.replace(0, kMarker.size(), "Xray");
  std::fwrite(output.data(), 1, output.size(), stdout);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Takes "quic" out of the sniffing destinations of every inbound.
void drop_quic_sniffing(nlohmann::json& document) {
  if (!document.is_object() || !document.contains("inbounds") || !document["inbounds"].is_array()) return;
  for (auto& inbound : document["inbounds"]) {
    if (!inbound.is_object() || !inbound.contains("sniffing") || !inbound["sniffing"].is_object()) continue;
    auto& sniffing = inbound["sniffing"];
    if (!sniffing.contains("destOverride") || !sniffing["destOverride"].is_array()) continue;
    auto& destinations = sniffing["destOverride"];
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& destination : destinations) {
      if (destination != "quic") kept.push_back(destination);
    }
    destinations = std::move(kept);
  }
}

// The copy v2ray is given: <file's folder>/<file's stem>.v2ray.json.
std::filesystem::path v2ray_copy(const std::filesystem::path& document_path) {
  std::ifstream file(document_path, std::ios::binary);
  if (!file) return document_path;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return document_path;
  drop_quic_sniffing(document);

  std::filesystem::path copy = document_path;
  copy.replace_filename(document_path.stem().string() + ".v2ray.json");
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  out.close();
  if (!out) {
    std::fprintf(stderr, "v2ray_as_xray: cannot write %s\n", copy.c_str());
    std::_Exit(1);
  }
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "version") return answer_version();
  if (arguments.size() == 3 && arguments[0] == "run" && arguments[1] == "-c") {
    exec_v2ray({"-config", v2ray_copy(arguments[2]).string()});
  }
  if (arguments.size() == 4 && arguments[0] == "run" && arguments[1] == "-test" && arguments[2] == "-c") {
    exec_v2ray({"-test", "-config", v2ray_copy(arguments[3]).string()});
  }
  std::fprintf(stderr, "usage: xray version | xray run [-test] -c <file>\n");
  return 2;
}
