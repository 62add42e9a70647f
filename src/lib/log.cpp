/*
 * Holds the process-wide log behind one atomic pointer, null until start() succeeds. Ordinary
 * records go through the logger to standard output and the file, while the signal path formats its
 * own line and writes to the raw handles. Stopping closes just the file and leaves the logger in
 * place.
 */
#include "lib/log.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "lib/build_config.hpp"
#include "lib/fixed_text.hpp"
#include "lib/log_line.hpp"
#include "lib/logger.hpp"
#include "lib/rotating_file_sink.hpp"
#include "lib/standard_output_sink.hpp"
#include "platform/append_file.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor::log {
namespace {

// The logger's outputs hold this same sink; it is kept here as well so that stop() can close it
// and the signal path can ask for its handle.
struct ActiveLog {
  std::shared_ptr<RotatingFileSink> file;
  Logger logger;
};

// Set once by start() and never freed: worker threads may log until the very
// end of the process.
std::atomic<const ActiveLog*> active{nullptr};

}  // namespace

std::expected<std::string, std::string> folder() {
  auto local = platform::local_app_data_dir();
  if (!local) return std::unexpected("cannot find the local application-data folder: " + local.error());
  return platform::join_path(*local, {config::app_identifier, "logs"});
}

std::expected<void, std::string> start() {
  const auto log_folder = folder();
  if (!log_folder) return std::unexpected(log_folder.error());
  std::error_code error;
  std::filesystem::create_directories(platform::utf8_path(*log_folder), error);
  if (error) return std::unexpected("cannot create the log folder " + *log_folder + ": " + error.message());
  auto file = RotatingFileSink::open(platform::join_path(*log_folder, {"manager.log"}), file_size_limit);
  if (!file) return std::unexpected(file.error());
  auto standard_output = std::make_shared<StandardOutputSink>();
  // The log is complete before its pointer is stored, so another thread sees either null or a
  // logger ready for use.
  active.store(new ActiveLog{
      *file, Logger({standard_output, *file}, [] { return std::chrono::system_clock::now(); })});
  return {};
}

void stop() {
  if (const ActiveLog* log = active.load()) log->file->close();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (const ActiveLog* log = active.load()) log->logger.write(level, target, message);
}

void write_from_signal_handler(Level level, std::string_view target, std::string_view message) noexcept {
  const ActiveLog* log = active.load();
  // Levels count up from error, so a greater value is less severe: debug and trace are dropped, as
  // in Logger::write.
  if (log == nullptr || level > Level::info) return;
  FixedText<4096> line;
  append_record_head(line, std::chrono::system_clock::now(), target, level);
  append_escaped(line, message);
  line.append("\n");
  platform::write_all(platform::standard_output(), line.view());
  // Without a usable handle, the record reaches standard output alone.
  if (const auto file = log->file->handle_for_signals(); file != platform::no_file) {
    platform::write_all(file, line.view());
  }
}

}  // namespace brinmoor::log
