/*
 * Sends each record of level Info or above to the outputs through spdlog's sinks. The logger mends
 * the text to valid UTF-8 and stamps the time once, then each output formats the record with its
 * own LineFormatter, which escapes control characters in the message and adds the newline.
 */
#include "lib/logger.hpp"

#include <string>

#include "lib/log_line.hpp"
#include "lib/utf8.hpp"

namespace brinmoor::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error:
      return spdlog::level::err;
    case Level::warn:
      return spdlog::level::warn;
    case Level::info:
      return spdlog::level::info;
    case Level::debug:
      return spdlog::level::debug;
    case Level::trace:
      return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// The levels above warn, such as critical, have no match here and become error.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Level::trace;
    case spdlog::level::debug:
      return Level::debug;
    case spdlog::level::info:
      return Level::info;
    case spdlog::level::warn:
      return Level::warn;
    default:
      return Level::error;
  }
}

std::string_view view(spdlog::string_view_t text) { return {text.data(), text.size()}; }

// `text` itself when it is valid UTF-8, else its mended copy kept in `storage`.
std::string_view as_valid_utf8(std::string_view text, std::string& storage) {
  // The result may point into `storage`, so that string must live as long as the view is used.
  if (is_valid_utf8(text)) return text;
  storage = to_valid_utf8(text);
  return storage;
}

// The formatter's output buffer as a text the line pieces can append to.
struct LineBuffer {
  spdlog::memory_buf_t& line;
  void append(std::string_view text) { line.append(text.data(), text.data() + text.size()); }
};

}  // namespace

void LineFormatter::format(const spdlog::details::log_msg& record, spdlog::memory_buf_t& line) {
  LineBuffer out{line};
  append_record_head(out, record.time, view(record.logger_name), from_spdlog(record.level));
  append_escaped(out, view(record.payload));
  out.append("\n");
}

// The formatter holds no state, so a new one serves as a copy.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const { return std::make_unique<LineFormatter>(); }

Logger::Logger(std::vector<spdlog::sink_ptr> outputs, Clock clock)
    : outputs_(std::move(outputs)), clock_(std::move(clock)) {
  // A sink takes sole ownership of its formatter, hence a new one for each output.
  for (const auto& output : outputs_) output->set_formatter(std::make_unique<LineFormatter>());
}

void Logger::write(Level level, std::string_view target, std::string_view message) const {
  if (level > Level::info) return;
  // Messages quote servers, files and the system: the log stays UTF-8 text.
  std::string mended_target;
  // Declared out here because the record below refers to the text without copying it; both strings
  // must last until the outputs have run.
  std::string mended_message;
  target = as_valid_utf8(target, mended_target);
  message = as_valid_utf8(message, mended_message);
  const spdlog::details::log_msg record(clock_(), spdlog::source_loc{},
                                        spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                        spdlog::string_view_t(message.data(), message.size()));
  for (const auto& output : outputs_) output->log(record);
}

}  // namespace brinmoor::log
