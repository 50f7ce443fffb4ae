#include "core/base/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vpn_core::log {
namespace {

struct Directives {
  spdlog::level::level_enum fallback = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> by_target;

  spdlog::level::level_enum level_for(std::string_view name) const {
    // The longest directive that names the target or one of its parent modules wins.
    spdlog::level::level_enum level = fallback;
    std::size_t best = 0;
    for (const auto& [prefix, prefix_level] : by_target) {
      const bool matches = name == prefix || (name.starts_with(prefix) && name.substr(prefix.size()).starts_with("::"));
      if (matches && prefix.size() >= best) best = prefix.size(), level = prefix_level;
    }
    return level;
  }
};

std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
  if (word == "trace") return spdlog::level::trace;
  if (word == "debug") return spdlog::level::debug;
  if (word == "info") return spdlog::level::info;
  if (word == "warn" || word == "warning") return spdlog::level::warn;
  if (word == "error") return spdlog::level::err;
  if (word == "off") return spdlog::level::off;
  return std::nullopt;
}

Directives read_directives() {
  Directives directives;
  const char* text = std::getenv("ORVANE_LOG");
  if (!text) return directives;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (const auto equals = item.find('='); equals != std::string_view::npos) {
      if (auto level = parse_level(item.substr(equals + 1)))
        directives.by_target[std::string(item.substr(0, equals))] = *level;
    } else if (auto level = parse_level(item)) {
      directives.fallback = *level;
    }
  }
  return directives;
}

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Directives directives = read_directives();

  Registry() {
    if (const char* no_color = std::getenv("NO_COLOR"); no_color && *no_color) {
      sinks->add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    } else {
      // ANSI colours here, the console's own on Windows.
      sinks->add_sink(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    }
    sinks->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v",
                                                                     spdlog::pattern_time_type::utc));
  }
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> target(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.loggers.find(name); it != reg.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), reg.sinks);
  logger->set_level(reg.directives.level_for(name));
  reg.loggers.emplace(std::string(name), logger);
  return logger;
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().sinks->add_sink(std::move(sink)); }

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().sinks->remove_sink(sink); }

void reload_directives() {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.directives = read_directives();
  for (auto& [name, logger] : reg.loggers) logger->set_level(reg.directives.level_for(name));
}

}  // namespace vpn_core::log
