/*
 * Formats each record into a local buffer and hands it to standard output in one call, ignoring
 * the result.
 */
#include "lib/standard_output_sink.hpp"

#include <string_view>

#include "platform/append_file.hpp"

namespace brinmoor::log {

void StandardOutputSink::sink_it_(const spdlog::details::log_msg& record) {
  spdlog::memory_buf_t line;
  formatter_->format(record, line);
  platform::write_to_stream(platform::standard_output(), std::string_view(line.data(), line.size()));
}

}  // namespace brinmoor::log
