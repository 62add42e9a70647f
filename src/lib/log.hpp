#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace brinmoor::log {

enum class Level { error, warn, info, debug, trace };

inline constexpr std::string_view app = "app_lib";
inline constexpr std::string_view commands = "app_lib::commands";

// Opens the log file; records written before this go to standard output only.
std::expected<void, std::string> start();

// One record: dropped below Info, otherwise one whole line on each output.
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }

}  // namespace brinmoor::log
