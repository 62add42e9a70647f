#include "lib/log.hpp"

#include <cstdio>
#include <mutex>

namespace brinmoor::log {
namespace {
std::mutex output_mutex;
}

std::expected<void, std::string> start() { return {}; }

void write(Level level, std::string_view target, std::string_view message) {
  if (level > Level::info) return;
  static constexpr const char* names[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  std::lock_guard lock(output_mutex);
  std::printf("[%.*s][%s] %.*s\n", static_cast<int>(target.size()), target.data(),
              names[static_cast<int>(level)], static_cast<int>(message.size()), message.data());
  std::fflush(stdout);
}

}  // namespace brinmoor::log
