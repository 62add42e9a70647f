#pragma once
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace brinmoor::log {

// Standard output, one whole line per write. A closed or failing output loses
// the line and nothing else.
class StandardOutputSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override {}
};

}  // namespace brinmoor::log
