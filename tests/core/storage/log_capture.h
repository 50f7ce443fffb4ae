/*
 * Adds a sink to the log on construction and takes it out on destruction, so a test sees the
 * records of its own scope and reads them as a copy.
 */
#pragma once
// Collects the diagnostic records written while it lives, as "<target> <level> <message>" lines.

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.h"

namespace vpn_core {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
  ~LogCapture() { log::remove_sink(sink_); }
  // A copy would share the sink, and the first of the two to be destroyed would remove it for
  // both.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // Separate from the mutex that base_sink holds around sink_it_, because lines() reads from
    // outside the sink and does not take that one.
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;

    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(lines_mutex);
      const auto level = spdlog::level::to_string_view(msg.level);
      lines.push_back(std::string(msg.logger_name.data(), msg.logger_name.size()) + " " +
                      std::string(level.data(), level.size()) + " " +
                      std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace vpn_core
