#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

#include "platform/append_file.hpp"

namespace brinmoor::log {

// One log file with a size limit and no older copies: when the file holds
// data and the next line would take it over the limit, the file is deleted
// and started afresh with that line. A line longer than the limit is still
// written, alone in its file. The size is counted for the whole run.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `path` for appending, creating it; a file already at or over the
  // limit is started afresh before anything is written.
  static std::expected<std::shared_ptr<RotatingFileSink>, std::string> open(std::string path,
                                                                            std::uint64_t limit);

  // The open file for the fatal-signal path, which cannot take the lock;
  // no_file while the file is being replaced.
  platform::FileHandle handle_for_signals() const noexcept { return signal_handle_.load(); }

  // Closes the file for good: later lines are dropped.
  void close();

 protected:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override {}

 private:
  RotatingFileSink(std::string path, std::uint64_t limit, platform::AppendFile file, std::uint64_t size);
  std::expected<void, std::string> start_afresh();
  void write_line(std::string_view line);

  const std::string path_;
  const std::uint64_t limit_;
  // Empty after starting afresh failed; the next line tries again.
  std::optional<platform::AppendFile> file_;
  bool closed_ = false;
  std::uint64_t size_;
  std::atomic<platform::FileHandle> signal_handle_;
};

}  // namespace brinmoor::log
