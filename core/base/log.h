#pragma once
// The diagnostic log: one named logger per module ("vpn_core::store"), all writing to standard output through one
// shared sink. The level filter comes from ORVANE_LOG, a comma-separated list of directives such as
// "info,vpn_core::store=debug" (default "info"); NO_COLOR set to a non-empty value turns colours off.

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string_view>

namespace vpn_core::log {

// The logger for a target, created on first use with the level the directives give it.
std::shared_ptr<spdlog::logger> target(std::string_view name);

// Extra sinks receive every record that passes the filters (tests capture the log this way).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Re-reads the directives (for example after a test changed ORVANE_LOG) and applies them to every logger.
void reload_directives();

}  // namespace vpn_core::log
