#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brinmoor::log {

enum class Level { error, warn, info, debug, trace };

inline constexpr std::string_view app = "app_lib";
inline constexpr std::string_view commands = "app_lib::commands";

// The log file is started afresh before it would grow past this many bytes.
inline constexpr std::uint64_t file_size_limit = 5'000'000;

// LocalAppData/<app identifier>/logs, where start() puts manager.log.
std::expected<std::string, std::string> folder();

// Creates the log folder and opens manager.log in it; called once at start.
// Records written before this are dropped.
std::expected<void, std::string> start();

// Closes the log file; later records go to standard output only. For a
// program that removes the log folder before it ends: on Windows a folder
// holding an open file cannot go.
void stop();

// One record: dropped below Info, otherwise one whole line on standard output
// and in the log file.
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }

// For the fatal-signal path only: writes the record straight to both outputs,
// without the outputs' locks and without allocating. A line may land in the
// middle of another thread's write; the process is ending, so that small risk
// is taken for the chance of having the crash in the log.
void write_from_signal_handler(Level level, std::string_view target, std::string_view message) noexcept;

}  // namespace brinmoor::log
