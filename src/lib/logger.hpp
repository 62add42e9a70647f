#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include "lib/log.hpp"

namespace brinmoor::log {

// Turns one record into "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n",
// the target being the record's logger name.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& record, spdlog::memory_buf_t& line) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

// Stamps records with the clock's time, drops those below Info and hands the
// rest to every output as a line. Each output holds its own lock, so lines
// from different threads are whole and never interleave.
class Logger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  Logger(std::vector<spdlog::sink_ptr> outputs, Clock clock);
  void write(Level level, std::string_view target, std::string_view message) const;

 private:
  std::vector<spdlog::sink_ptr> outputs_;
  Clock clock_;
};

}  // namespace brinmoor::log
