/*
 * Appends formatted lines to one file and counts its bytes; when a line would pass the limit, the
 * file is deleted and begun again, with no older copy kept. The handle for the signal path is
 * withdrawn before the file closes and set again once a new one is open.
 */
#include "lib/rotating_file_sink.hpp"

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"

namespace brinmoor::log {

std::expected<std::shared_ptr<RotatingFileSink>, std::string> RotatingFileSink::open(std::string path,
                                                                                     std::uint64_t limit) {
  auto file = platform::AppendFile::open(path);
  if (!file) return std::unexpected("cannot open the log file " + path + ": " + file.error());
  const auto size = file->size();
  if (!size) return std::unexpected("cannot read the size of the log file " + path + ": " + size.error());
  std::shared_ptr<RotatingFileSink> sink(
      new RotatingFileSink(std::move(path), limit, std::move(*file), *size));
  // A file left full by an earlier run is replaced before the first line.
  if (*size >= limit) {
    if (auto fresh = sink->start_afresh(); !fresh) return std::unexpected(fresh.error());
  }
  return sink;
}

RotatingFileSink::RotatingFileSink(std::string path, std::uint64_t limit, platform::AppendFile file,
                                   std::uint64_t size)
    : path_(std::move(path)),
      limit_(limit),
      file_(std::move(file)),
      size_(size),
      signal_handle_(file_->handle()) {}

std::expected<void, std::string> RotatingFileSink::start_afresh() {
  // Order matters: the handle goes first so that a signal does not pick up a closed file, and the
  // file closes before removal because Windows may refuse to delete an open one.
  signal_handle_ = platform::no_file;
  file_.reset();
  std::error_code error;
  std::filesystem::remove(platform::utf8_path(path_), error);
  if (error) return std::unexpected("cannot delete the full log file " + path_ + ": " + error.message());
  auto file = platform::AppendFile::open(path_);
  if (!file) return std::unexpected("cannot open the log file " + path_ + ": " + file.error());
  file_ = std::move(*file);
  size_ = 0;
  signal_handle_ = file_->handle();
  return {};
}

// spdlog's base sink calls this with its mutex held, so no lock is taken here.
void RotatingFileSink::sink_it_(const spdlog::details::log_msg& record) {
  spdlog::memory_buf_t line;
  formatter_->format(record, line);
  write_line(std::string_view(line.data(), line.size()));
}

void RotatingFileSink::close() {
  std::lock_guard lock(mutex_);
  // Without this flag, the next line would find no file and open a new one.
  closed_ = true;
  signal_handle_ = platform::no_file;
  file_.reset();
}

// Failures are dropped: a line that cannot be written is not worth stopping for.
void RotatingFileSink::write_line(std::string_view line) {
  if (closed_) return;
  // With a limit of 100 and 90 bytes written, a 10-byte line fits and an 11-byte one starts
  // afresh. An empty file takes a line of any length, and a missing file is tried again.
  if ((!file_ || (size_ > 0 && size_ + line.size() > limit_)) && !start_afresh()) return;
  if (file_ && file_->append(line)) size_ += line.size();
}

}  // namespace brinmoor::log
